#include "ui/lvgl/lv_event.h"

#include <algorithm>

#include "ui/lvgl/lv_private.h"

struct lv_event_t {
  lv_event_code_t code;
  void* target;
  void* param;
  void* user_data;
};

lv_event_code_t lv_event_get_code(lv_event_t* e) { return e ? e->code : LV_EVENT_ALL; }
void* lv_event_get_user_data(lv_event_t* e) { return e ? e->user_data : nullptr; }
void* lv_event_get_target(lv_event_t* e) { return e ? e->target : nullptr; }
void* lv_event_get_current_target(lv_event_t* e) { return e ? e->target : nullptr; }
void* lv_event_get_param(lv_event_t* e) { return e ? e->param : nullptr; }

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t cb, lv_event_code_t filter, void* user_data) {
  if (disp && cb) disp->events.push_back(lvgl::DisplayEvent{cb, filter, user_data});
}

uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t cb, void* user_data) {
  if (!disp) return 0;
  auto& ev = disp->events;
  size_t before = ev.size();
  ev.erase(std::remove_if(ev.begin(), ev.end(),
                          [&](const lvgl::DisplayEvent& d) { return d.cb == cb && d.user_data == user_data; }),
           ev.end());
  return uint32_t(before - ev.size());
}

void lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param) {
  if (!disp) return;
  // A callback may add or remove callbacks: walk a copy.
  std::vector<lvgl::DisplayEvent> now = disp->events;
  for (const lvgl::DisplayEvent& d : now) {
    if (d.filter != LV_EVENT_ALL && d.filter != code) continue;
    lv_event_t e{code, disp, param, d.user_data};
    d.cb(&e);
  }
}
