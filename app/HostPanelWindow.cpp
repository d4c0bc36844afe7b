#include "app/HostPanelWindow.h"

#include <cairo.h>

#include <algorithm>
#include <string>

#include "app/PanelControls.h"
#include "controls/SimulatedAds1115.h"
#include "controls/SimulatedPanel.h"

const HostPanelWindow::Led HostPanelWindow::leds[kLeds] = {
    {"FS1", 12, 11, 10}, {"FS2", 15, 14, 13}, {"FS3", 0, 2, 1}, {"LIFT", 8, 8, 8}, {"MONO", 9, 9, 9},
};

HostPanelWindow::HostPanelWindow(SimulatedPanel& panel, SimulatedAds1115* pedal)
    : panel_(panel), pedal_(pedal ? *pedal : SimulatedAds1115::instance()) {}

void HostPanelWindow::measure(float duty[24]) {
  const long frames = panel_.frames();
  const long sent = frames - lastFrames_;
  for (int n = 0; n < 24; ++n) {
    const long on = panel_.onFrames(n);
    // No frame since the last look (or the counts were cleared): the LED stays as it was.
    if (sent > 0 && on >= lastOn_[n]) duty_[n] = std::min(1.0f, float(on - lastOn_[n]) / float(sent));
    lastOn_[n] = on;
    duty[n] = duty_[n];
  }
  lastFrames_ = frames;
}

void HostPanelWindow::draw(uint32_t* pixels, int32_t w, int32_t h, int32_t stride) {
  float duty[24];
  measure(duty);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                                 CAIRO_FORMAT_RGB24, w, h, stride * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.13, 0.13, 0.14);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  auto text = [&](double x, double y, double size, const std::string& s) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    cairo_move_to(cr, x - e.width / 2 - e.x_bearing, y);
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_show_text(cr, s.c_str());
  };
  auto led = [&](double x, double y, double r, const Led& l) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 6.2831853);
    cairo_set_source_rgb(cr, 0.08 + 0.92 * duty[l.red], 0.08 + 0.92 * duty[l.green], 0.08 + 0.92 * duty[l.blue]);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  };

  for (int i = 0; i < 3; ++i) {
    const double x = 25 + 40 * i;
    text(x, 18, 10, leds[i].label);
    led(x, 38, 12, leds[i]);
    text(x, 66, 10, std::string("key ") + panelControls[i].key);
  }
  for (int i = 3; i < 5; ++i) {
    const double x = 40 + 50 * (i - 3);
    led(x, 86, 5, leds[i]);
    text(x, 104, 9, leds[i].label);
  }
  // The keys of the five encoder columns.
  text(65, 126, 9, "turn    Q W E R T");
  text(65, 140, 9, "back    A S D F G");
  text(65, 154, 9, "push    Z X C V B");
  const int pedal = std::clamp(int(pedal_.millivolts() * 100.0f / kPedalTravelMv + 0.5f), 0, 999);
  text(65, 167, 9, std::string("pedal   ") + kPedalToeKey + " " + kPedalHeelKey + "   " + std::to_string(pedal) + " %");
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
}

void HostPanelWindow::key(const char* name, bool down, bool repeat) {
  const bool toe = std::string(name) == kPedalToeKey, heel = std::string(name) == kPedalHeelKey;
  if (toe || heel) {
    if (!down) return;
    // From wherever the pipe left it, one step on, within the travel.
    const float mv = pedal_.millivolts() + float(toe ? kPedalStepMv : -kPedalStepMv);
    pedal_.setMillivolts(std::clamp(mv, 0.0f, float(kPedalTravelMv)));
    return;
  }
  bool back = false;
  const PanelControl* control = findPanelKey(name, &back);
  if (!control) return;
  if (control->bit >= 0) {
    if (!repeat) panel_.setInput(control->bit, down);
  } else if (down) {
    panel_.turn(control->a, control->b, back ? -1 : 1);
  }
}
