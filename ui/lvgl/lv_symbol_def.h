#pragma once
// Symbols as LVGL names them: UTF-8 texts of Font Awesome code points, drawn with the Font
// Awesome 6 Free solid face wherever Montserrat has no glyph. Only the symbols the screens use.
#define LV_SYMBOL_PLUS "\xEF\x81\xA7"      /* U+F067 */
#define LV_SYMBOL_MINUS "\xEF\x81\xA8"     /* U+F068 */
#define LV_SYMBOL_RIGHT "\xEF\x81\x94"     /* U+F054 */
#define LV_SYMBOL_WARNING "\xEF\x81\xB1"   /* U+F071 */
#define LV_SYMBOL_OK "\xEF\x80\x8C"        /* U+F00C */
#define LV_SYMBOL_CLOSE "\xEF\x80\x8D"     /* U+F00D */
#define LV_SYMBOL_BACKSPACE "\xEF\x95\x9A" /* U+F55A */
