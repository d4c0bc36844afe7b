#pragma once
// Fonts: Montserrat faces drawn with FreeType at any pixel size; code points Montserrat lacks
// (the LV_SYMBOL_* texts) come from Font Awesome 6 Free solid at the same size. The TTF files are
// found in PEDALYARD_FONTS, else in the directory scripts/setup installs them into.
#include <cstdint>

struct lv_font_t {
  const char* face;  // file stem of the Montserrat weight, e.g. "Montserrat_500Medium"
  int32_t size;      // em size in pixels
};

// The built-in Montserrat sizes (LVGL draws them from Montserrat Medium).
extern const lv_font_t lv_font_montserrat_14;
extern const lv_font_t lv_font_montserrat_16;
extern const lv_font_t lv_font_montserrat_18;
extern const lv_font_t lv_font_montserrat_20;
extern const lv_font_t lv_font_montserrat_24;
extern const lv_font_t lv_font_montserrat_26;
extern const lv_font_t lv_font_montserrat_28;
extern const lv_font_t lv_font_montserrat_40;
extern const lv_font_t lv_font_montserrat_48;
#define LV_FONT_DEFAULT (&lv_font_montserrat_14)

// Height of one text line in pixels.
int32_t lv_font_get_line_height(const lv_font_t* font);
// Width of the first `length` bytes of a text drawn on one line, letters `letter_space` apart.
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
// Whether the font files were found (text is neither measured nor drawn without them).
bool lv_font_files_found();
