#include "ui/DrawerTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "effects/Tuner.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeOnOff.h"
#include "ui/EventDispatcher.h"
#include "ui/ScreenParts.h"
#include "ui/UiAssets.h"

namespace {

// Note letters and whether the note is the sharp of its letter, from C.
constexpr const char* kLetters[12] = {"C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B"};
constexpr bool kSharp[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
// Deviation (cents) still shown as in tune, as a green band of twice its width.
constexpr float kInTuneCents = 8.0f;

// The footswitches' codes: pressed or released after a hold (swallowed), and short release or held
// (the tuner goes off).
bool isFootswitchSwallowed(int code) {
  return code == 16 || code == 19 || code == 46 || code == 49 || code == 246 || code == 249;
}
bool isFootswitchOff(int code) {
  return code == 17 || code == 18 || code == 47 || code == 48 || code == 247 || code == 248;
}

// The deviation bar: a green band around the centre while in tune, else a red band from the
// centre to the deviation.
void deviationBar(lv_obj_t* screen, float cents) {
  int32_t from, to;
  uint32_t colour;
  if (std::fabs(cents) <= kInTuneCents) {
    from = int32_t(cents + 46.0f), to = int32_t(cents + 54.0f), colour = 0x00FF00;
  } else if (cents > 0.0f) {
    from = 50, to = int32_t(cents + 50.0f), colour = 0xFF0000;
  } else {
    from = int32_t(cents + 50.0f), to = 50, colour = 0xFF0000;
  }
  lv_obj_t* bar = lv_bar_create(screen);
  lv_obj_set_pos(bar, 17, 45);
  lv_obj_set_size(bar, 286, 30);
  lv_bar_set_range(bar, 0, 100);
  lv_bar_set_mode(bar, LV_BAR_MODE_RANGE);
  lv_bar_set_value(bar, to, LV_ANIM_OFF);
  lv_bar_set_start_value(bar, from, LV_ANIM_OFF);
  lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
  lv_obj_set_style_bg_color(bar, lv_color_hex(colour), LV_PART_INDICATOR);
  lv_obj_set_style_radius(bar, 0, LV_PART_INDICATOR);
  lv_obj_set_style_radius(bar, 3, LV_PART_MAIN);
  lv_obj_set_style_border_post(bar, true, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(bar, LV_OPA_TRANSP, LV_PART_MAIN);
}

void centsScale(lv_obj_t* screen) {
  lv_obj_t* scale = lv_scale_create(screen);
  lv_obj_set_pos(scale, 18, 73);
  lv_obj_set_size(scale, 284, 40);
  lv_scale_set_mode(scale, LV_SCALE_MODE_HORIZONTAL_BOTTOM);
  lv_scale_set_range(scale, -50, 50);
  lv_scale_set_total_tick_count(scale, 21);
  lv_scale_set_major_tick_every(scale, 5);
  lv_scale_set_label_show(scale, true);
  lv_obj_set_style_length(scale, 5, LV_PART_ITEMS);
  lv_obj_set_style_length(scale, 10, LV_PART_INDICATOR);
}

}  // namespace

DrawerTuner::DrawerTuner(Tuner* tuner) : tuner_(tuner) {}

bool DrawerTuner::draw() {
  if (tuner_ == nullptr) return false;
  if (!tuner_->isAlwaysShown() && !tuner_->getOnOff()->isValue(NodeOnOff::ON)) return false;
  screen_theme();
  lv_obj_t* screen = lv_screen_active();
  screen_base(screen);
  screen_title_line(screen);
  lv_obj_t* title = screen_label_dots(screen, 7, 6, 296, 29, &lv_font_montserrat_24, "Tuner");
  lv_obj_set_style_text_color(title, lv_color_hex(0xFFFFFF), LV_PART_MAIN);

  // The compile thread writes these meanwhile: each is read once, so one frame shows one pass
  // (or, at worst, neighbouring passes).
  const float lag = tuner_->getSmoothedLag();
  const float peak = tuner_->getPeak();
  const int note = std::clamp(tuner_->getNote(), 0, 11);
  const int octave = tuner_->getOctave();
  const float cents = tuner_->getCents();
  const std::string ref = tuner_->getRefNode()->toString();

  const char* letter = "";
  const char* sharp = "";
  char octaveText[16] = "";
  char freqText[32] = "---.- Hz";
  char levelText[32] = "---.- dB";
  if (lag > 0.0f) {
    letter = kLetters[note];
    sharp = kSharp[note] ? "#" : "";
    snprintf(octaveText, sizeof octaveText, "%d", octave);
    snprintf(freqText, sizeof freqText, "%.1f Hz", 48000.0f / lag);
    if (peak > 0.0f)
      snprintf(levelText, sizeof levelText, "%.0f dB", 20.0f * std::log10(std::min(peak, 1.0f)));
    else
      snprintf(levelText, sizeof levelText, "-");
  }
  if (lag != 0.0f) deviationBar(screen, cents);
  centsScale(screen);

  lv_obj_t* noteLabel = screen_label(screen, 7, 99, 306, 55, &ui_font_azer60, letter);
  screen_display_text(noteLabel, 0);
  lv_obj_set_style_text_align(noteLabel, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  screen_label(screen, 180, 93, LV_SIZE_CONTENT, LV_SIZE_CONTENT, &lv_font_montserrat_26, sharp);
  screen_label(screen, 183, 126, LV_SIZE_CONTENT, LV_SIZE_CONTENT, &lv_font_montserrat_26, octaveText);
  screen_label_dots(screen, 17, 111, 106, 29, &lv_font_montserrat_20, levelText);
  screen_label_dots(screen, 17, 134, 106, 29, &lv_font_montserrat_20, freqText);
  lv_obj_t* refTitle = screen_label_dots(screen, 208, 111, 95, 29, &lv_font_montserrat_20, "Freq A4");
  lv_obj_set_style_text_align(refTitle, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
  lv_obj_t* plus = screen_label(screen, 218, 134, 85, 29, &lv_font_montserrat_20, LV_SYMBOL_PLUS);
  lv_label_set_long_mode(plus, LV_LABEL_LONG_CLIP);
  lv_obj_set_style_text_align(plus, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
  lv_obj_t* refText = screen_label(screen, 218, 134, 85, 29, &lv_font_montserrat_20, ref.c_str());
  lv_label_set_long_mode(refText, LV_LABEL_LONG_CLIP);
  lv_obj_set_style_text_align(refText, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  screen_label_dots(screen, 218, 134, 50, 29, &lv_font_montserrat_20, LV_SYMBOL_MINUS);
  return true;
}

bool DrawerTuner::onEvent(int code) {
  if (tuner_ == nullptr || !tuner_->getOnOff()->isValue(NodeOnOff::ON)) return false;
  if (code == EventCode::group1 + EventCode::encoderUp || code == EventCode::group1 + EventCode::encoderDown) {
    tuner_->getRefNode()->edit(code == EventCode::group1 + EventCode::encoderUp);
    return true;
  }
  if (isFootswitchSwallowed(code)) return true;
  if (isFootswitchOff(code)) {
    tuner_->getOnOff()->setValue(NodeOnOff::OFF);
    return true;
  }
  return false;
}
