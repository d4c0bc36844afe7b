#include "ui/DrawerTempo.h"

#include <cstdio>

#include "effects/Tempo.h"
#include "nodes/NodeFloat.h"
#include "ui/EventDispatcher.h"
#include "ui/ScreenParts.h"
#include "ui/UiAssets.h"

namespace {
// Taps before the first measured tempo: the fifth tap measures.
constexpr int kTapsBeforeTempo = 4;
// The figure's label: 84 px high in the layout, but our face at 100 px puts the digits' ink down
// to row 85 of the label, and the bottom padding takes one more row.
constexpr int kFigureHeight = 87;
}  // namespace

DrawerTempo::DrawerTempo(Tempo* tempo) : tempo_(tempo) {}

bool DrawerTempo::draw() {
  if (tempo_ == nullptr || !tempo_->isTapping() || tempo_->getTapCount() < kTapsBeforeTempo) return false;
  screen_theme();
  lv_obj_t* screen = lv_screen_active();

  char text[32];
  snprintf(text, sizeof text, "%.1f", tempo_->getTempoNode()->getValue());
  lv_obj_t* bpm = screen_label(screen, 0, 55, 320, kFigureHeight, &ui_font_sans100, text);
  lv_obj_set_style_text_align(bpm, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  screen_display_text(bpm, -4);

  lv_obj_t* title = screen_label_dots(screen, 0, 24, 320, 29, &lv_font_montserrat_26, "TAP Tempo");
  lv_obj_set_style_text_align(title, LV_TEXT_ALIGN_CENTER, LV_PART_MAIN);
  return true;
}

bool DrawerTempo::onEvent(int code) {
  if (code != EventCode::tick || tempo_ == nullptr || !tempo_->isTapping()) return false;
  if (tempo_->getTimeOut() > 0) {
    tempo_->setTimeOut(tempo_->getTimeOut() - 1);
    if (tempo_->getTimeOut() > 0) return true;
  }
  tempo_->manualReset();
  return true;
}
