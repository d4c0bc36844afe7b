#pragma once
// Events of displays: callbacks a display calls around each refresh pass. Codes keep LVGL 9's
// names and numbers; only the refresh cycle's are sent here.
#include <cstdint>

#include "ui/lvgl/lv_types.h"

struct lv_event_t;
typedef void (*lv_event_cb_t)(lv_event_t* e);

enum lv_event_code_t : uint32_t {
  LV_EVENT_ALL = 0,
  LV_EVENT_REFR_START = 58,  // before a refresh pass; sent even when nothing is to be drawn
  LV_EVENT_REFR_READY = 59,  // after the pass has drawn and handed out what changed; sent even when nothing was
};

// The event's code.
lv_event_code_t lv_event_get_code(lv_event_t* e);
// The user data given when the callback was added.
void* lv_event_get_user_data(lv_event_t* e);
// What sent the event (the display).
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
// The event's parameter (null for the refresh events).
void* lv_event_get_param(lv_event_t* e);

// Adds a callback for one code (or LV_EVENT_ALL) of a display.
void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
// Removes the display's callbacks `cb` with this user data; returns how many went.
uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t cb, void* user_data);
// Sends an event to the display's callbacks.
void lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param);
