#pragma once
// Pieces the full-screen displays share: the theme every draw installs, the black base with its
// frame, the line under the title, labels and bar frames set up in one call.
#include <cstdint>

#include "ui/lvgl/lvgl.h"

// The default theme on the default display: blue and red, dark mode, Montserrat 14.
void screen_theme();
// The black 320 x 170 base at (0, 0) with its 7 px black frame; `stop` is the gradient's main and
// end stop.
lv_obj_t* screen_base(lv_obj_t* screen, int32_t stop = 50);
// The line under the title: (7, 33) to (313, 33).
lv_obj_t* screen_title_line(lv_obj_t* screen);
// A label at (x, y), w x h (either may be LV_SIZE_CONTENT), in `font`, with a copy of `text`.
lv_obj_t* screen_label(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font,
                       const char* text);
// The same, shortened with dots when too long.
lv_obj_t* screen_label_dots(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const lv_font_t* font,
                            const char* text);
// The look of the large display texts (bank and slot, tapped tempo, tuner note): near-white, a
// rounded box and one pixel of bottom padding; letters `letterSpace` apart.
void screen_display_text(lv_obj_t* label, int32_t letterSpace);
// A bar at (x, y), w x h, range 0..100: a flat indicator of `colour` and a white 1 px frame of
// `radius` drawn over it on a transparent background.
lv_obj_t* screen_bar(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, int32_t value, uint32_t colour,
                     int32_t radius);
