#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ui/lvgl/DisplayOutput.h"
#include "ui/lvgl/lv_private.h"

namespace {

bool inited = false;
std::vector<lv_display_t*> displays;
// The event thread's start-up publishes the display that the system thread then draws on.
std::atomic<lv_display_t*> defaultDisplay{nullptr};

void render(lv_display_t* d) {
  d->dirty = false;
  if (!d->active || d->hor_res <= 0 || d->ver_res <= 0) return;
  lvgl::layoutScreen(d->active);
  if (!d->surface || cairo_image_surface_get_width(d->surface) != d->hor_res ||
      cairo_image_surface_get_height(d->surface) != d->ver_res) {
    if (d->surface) cairo_surface_destroy(d->surface);
    d->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, d->hor_res, d->ver_res);
    d->shown.clear();
  }
  cairo_t* cr = cairo_create(d->surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  lvgl::DrawCtx ctx{cr, lv_area_t{0, 0, d->hor_res - 1, d->ver_res - 1}};
  lvgl::drawObject(ctx, d->active);
  cairo_destroy(cr);
  cairo_surface_flush(d->surface);

  lvgl::Frame f = lvgl::displayFrame(d);
  // Only what changed goes out: rows first, then columns within them.
  size_t n = size_t(f.width) * f.height;
  if (d->shown.size() != n) d->shown.assign(n, 0);  // no drawn pixel is transparent
  lv_area_t changed{f.width, f.height, -1, -1};
  for (int32_t y = 0; y < f.height; ++y) {
    const uint32_t* row = f.pixels + size_t(y) * f.stride;
    uint32_t* old = d->shown.data() + size_t(y) * f.width;
    for (int32_t x = 0; x < f.width; ++x) {
      uint32_t px = row[x] | 0xFF000000u;
      if (old[x] == px) continue;
      old[x] = px;
      changed.x1 = std::min(changed.x1, x);
      changed.x2 = std::max(changed.x2, x);
      changed.y1 = std::min(changed.y1, y);
      changed.y2 = std::max(changed.y2, y);
    }
  }
  if (changed.x2 < 0 || !d->output) return;
  lvgl::Frame shown{d->shown.data(), f.width, f.height, f.width};
  d->output->show(shown, changed, d->offset_x, d->offset_y);
}

}  // namespace

namespace lvgl {

void markAllDirty() {
  for (lv_display_t* d : displays) d->dirty = true;
}

Frame displayFrame(lv_display_t* disp) {
  if (disp && disp->dirty) render(disp);
  if (!disp || !disp->surface) return Frame{nullptr, 0, 0, 0};
  return Frame{reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(disp->surface)),
               cairo_image_surface_get_width(disp->surface), cairo_image_surface_get_height(disp->surface),
               cairo_image_surface_get_stride(disp->surface) / 4};
}

DisplayOutput* displayOutput(lv_display_t* disp) { return disp ? disp->output.get() : nullptr; }

void setDisplayOutput(lv_display_t* disp, std::unique_ptr<DisplayOutput> output) {
  if (!disp) return;
  disp->output = std::move(output);
  disp->shown.clear();  // the new output gets a whole frame
  disp->dirty = true;
}

}  // namespace lvgl

void lv_init() { inited = true; }

void lv_deinit() {
  while (!displays.empty()) lv_display_delete(displays.back());
  lvgl::themeForget();
  lvgl::fontsForget();
  lvgl::imagesForget();
  inited = false;
}

bool lv_is_initialized() { return inited; }

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
  auto* d = new lv_display_t();
  d->hor_res = hor_res;
  d->ver_res = ver_res;
  d->theme = lvgl::themeForNewDisplay();
  d->output = std::make_unique<lvgl::MemoryFramebuffer>(hor_res, ver_res);
  displays.push_back(d);
  if (!defaultDisplay.load()) defaultDisplay.store(d);
  d->active = lvgl::createScreen(d);
  return d;
}

void lv_display_delete(lv_display_t* disp) {
  if (!disp) return;
  while (!disp->screens.empty()) lv_obj_delete(disp->screens.back());
  displays.erase(std::remove(displays.begin(), displays.end(), disp), displays.end());
  if (defaultDisplay.load() == disp) defaultDisplay.store(displays.empty() ? nullptr : displays.front());
  if (disp->surface) cairo_surface_destroy(disp->surface);
  delete disp;
}

lv_display_t* lv_display_get_default() { return defaultDisplay.load(); }
void lv_display_set_default(lv_display_t* disp) { defaultDisplay.store(disp); }

void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res) {
  if (!disp) return;
  disp->hor_res = hor_res;
  disp->ver_res = ver_res;
  disp->dirty = true;
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) {
  if (!disp) disp = lv_display_get_default();
  return disp ? disp->hor_res : 0;
}
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) {
  if (!disp) disp = lv_display_get_default();
  return disp ? disp->ver_res : 0;
}

void lv_display_set_offset(lv_display_t* disp, int32_t x, int32_t y) {
  if (!disp) return;
  disp->offset_x = x;
  disp->offset_y = y;
  disp->shown.clear();
  disp->dirty = true;
}
int32_t lv_display_get_offset_x(const lv_display_t* disp) { return disp ? disp->offset_x : 0; }
int32_t lv_display_get_offset_y(const lv_display_t* disp) { return disp ? disp->offset_y : 0; }

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) {
  if (!disp) disp = lv_display_get_default();
  return disp ? disp->active : nullptr;
}

lv_obj_t* lv_screen_active() { return lv_display_get_screen_active(nullptr); }

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th) {
  if (!disp) disp = lv_display_get_default();
  if (!disp || !th) return;
  disp->theme = th;
  // An empty active screen takes the new theme (the screens' styles stay as they are).
  lv_obj_t* scr = disp->active;
  if (scr && scr->children.empty()) {
    auto& st = scr->styles;
    st.erase(std::remove_if(st.begin(), st.end(), [](const lvgl::StyleEntry& e) { return !e.local; }), st.end());
    lvgl::themeApply(scr);
  }
  disp->dirty = true;
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) {
  if (!disp) disp = lv_display_get_default();
  return disp ? disp->theme : nullptr;
}

uint32_t lv_timer_handler() {
  // A callback may change what is drawn or delete a display: walk a copy, skip ones gone meanwhile.
  std::vector<lv_display_t*> now = displays;
  auto alive = [](lv_display_t* d) { return std::find(displays.begin(), displays.end(), d) != displays.end(); };
  for (lv_display_t* d : now) {
    if (!alive(d)) continue;
    lv_display_send_event(d, LV_EVENT_REFR_START, nullptr);
    if (alive(d) && d->dirty) render(d);
    if (alive(d)) lv_display_send_event(d, LV_EVENT_REFR_READY, nullptr);
  }
  return 33;
}

lv_display_t* lv_linux_fbdev_create() {
  if (!inited) lv_init();
  return lv_display_create(320, 240);
}

void lv_linux_fbdev_set_file(lv_display_t* disp, const char* file) {
  if (!disp || !file) return;
  auto out = lvgl::openFramebuffer(file, disp->hor_res, disp->ver_res);
  int32_t w, h;
  if (out && out->resolution(&w, &h)) lv_display_set_resolution(disp, w, h);
  lvgl::setDisplayOutput(disp, std::move(out));
}
