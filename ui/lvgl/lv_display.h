#pragma once
// Displays and the refresh: each display has screens of its resolution, the active one is drawn
// by lv_timer_handler into an RGB buffer and what changed goes to the display's output
// (framebuffer, memory, PNG files or a window; see DisplayOutput.h). No locking: one thread at a
// time uses the layer.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

// Starts the layer; a second call does nothing.
void lv_init();
// Deletes every display and object and forgets the theme (tests start again from here).
void lv_deinit();
// Whether lv_init ran (and lv_deinit did not follow).
bool lv_is_initialized();

// Creates a display with an empty active screen, themed with the default theme (dark); the first
// display becomes the default one. Its output is the memory framebuffer until one is set.
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
// Deletes a display and its screens.
void lv_display_delete(lv_display_t* disp);
// The default display (null before one exists).
lv_display_t* lv_display_get_default();
void lv_display_set_default(lv_display_t* disp);
// Changes the drawn resolution; screens follow.
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res);
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
// Where the drawn window sits in the output framebuffer.
void lv_display_set_offset(lv_display_t* disp, int32_t x, int32_t y);
int32_t lv_display_get_offset_x(const lv_display_t* disp);
int32_t lv_display_get_offset_y(const lv_display_t* disp);
// The active screen of a display (null display: the default one).
lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
// The active screen of the default display (null without a display).
lv_obj_t* lv_screen_active();
// Sets the theme of a display; an empty active screen takes it at once.
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);

// One pass of the refresh: lays out and draws each display whose objects changed, and hands
// the changed pixels to its output. Returns the milliseconds until the next pass is useful.
uint32_t lv_timer_handler();

// Creates the display of a Linux framebuffer (its output is chosen by lv_linux_fbdev_set_file).
lv_display_t* lv_linux_fbdev_create();
// Opens the framebuffer device and takes its resolution. In the host profile the device is
// simulated (PEDALYARD_DISPLAY: unset a memory framebuffer, "png:<dir>" PNG frames, "sdl" a window).
void lv_linux_fbdev_set_file(lv_display_t* disp, const char* file);
