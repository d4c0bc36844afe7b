#include "ui/Home.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/AudioProcessor.h"
#include "controls/IOArray.h"
#include "effects/Tempo.h"
#include "effects/Tuner.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "porting/Clock.h"
#include "ui/AssignSlot.h"
#include "ui/Chain.h"
#include "ui/EventDispatcher.h"
#include "ui/ParamTiles.h"
#include "ui/PresetActions.h"
#include "ui/ScreenParts.h"
#include "ui/UiAssets.h"

namespace {

using namespace EventCode;

constexpr int code(int group, int action) { return group + action; }
constexpr int foot(int group, int action) { return group + footswitch + action; }

constexpr int kTileX[4] = {0, 78, 156, 234};
// The overlay of the volume and the amp controls, and their tiles.
constexpr int kWhite = 0xFFFFFF;
// Slots per bank: the three footswitches.
constexpr int kSlotsPerBank = 3;
// Half period of the pending bank's blinking mark, in microseconds.
constexpr int64_t kBlinkUs = 400000;
// The volume bar is lit while one of these inputs of the I/O array is set.
constexpr int kVolumeInputs[] = {1, 2};

// The bank and slot label: 84 px high in the layout, but our light face at 102 px puts the digits'
// ink down to row 86 of the label, and the bottom padding takes one more row.
constexpr int kBankHeight = 88;
// The tempo: the layout's three boxes at y 8 (integer part, point, tenths) end at x 312.
constexpr int32_t kTempoRight = 312;
constexpr int32_t kTempoWidth[3] = {60, 17, 14};

// Meter bars: y, channel, input (1) or output (0).
struct MeterBar {
  int y, channel, input;
};
constexpr MeterBar kMeters[] = {{110, 0, 0}, {101, 1, 0}, {84, 0, 1}, {75, 1, 1}};

lv_obj_t* levelLabel(lv_obj_t* screen, int x, int y, int w, const char* text) {
  lv_obj_t* label = screen_label_dots(screen, x, y, w, 16, &lv_font_montserrat_14, text);
  lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
  return label;
}

int sliderPercent(Node* node) {
  auto* value = dynamic_cast<NodeFloat*>(node);
  return value != nullptr ? int(value->toSlider() * 100.0f) : 0;
}

}  // namespace

Home::Home(Node* app, Node* second, NodePreset* preset, Tuner*, Tempo* tempo, std::vector<NodeItem*> assigns)
    : app_(app), second_(second), preset_(preset), tempo_(tempo), assigns_(std::move(assigns)) {}

void Home::setTuner(Tuner* tuner) { tuner_ = tuner; }
void Home::setVolumeNode(NodeFloat* volume) { volume_ = volume; }
void Home::setLevelNode(NodeFloat* level) { level_ = level; }
void Home::setControls(NodeFloat* c1, NodeFloat* c2, NodeFloat* c3, NodeFloat* c4) {
  controls_[0] = c1, controls_[1] = c2, controls_[2] = c3, controls_[3] = c4;
}
void Home::setVersion(std::string version) { version_ = std::move(version); }
void Home::setNodes(Node* app, Node* second, NodePreset* preset) {
  app_ = app;
  second_ = second;
  preset_ = preset;
}

void Home::editParam(NodeFloat* node, bool up, int colour) {
  if (node == nullptr) return;
  edited_ = node;
  node->edit(up);
  overlayTime_ = kOverlayTicks;
  overlayColour_ = colour;
}

void Home::showAssign(int k) {
  if (k >= 0 && k < int(assigns_.size())) {
    assignNode_ = AssignSlot::resolve(assigns_[size_t(k)], app_);
    fastNodes_ = Chain::getFastNodes(assignNode_);
    assignTime_ = kAssignTicks;
  } else if (k == -1) {
    assignNode_ = nullptr;
    fastNodes_.clear();
  }
}

void Home::editAssign(int k, bool up) {
  if (k < 0 || k >= int(fastNodes_.size())) return;
  if (Node* node = fastNodes_[size_t(k)]) {
    if (std::strcmp(node->getType(), "float") == 0) {
      edited_ = node;
      node->edit(up);
      overlayTime_ = kOverlayTicks;
    } else {
      node->edit(up);
    }
  }
  assignTime_ = kAssignTicks;
}

void Home::encoder(int k, bool up) {
  if (assignTime_ > 0)
    editAssign(k, up);
  else
    editParam(controls_[k], up, kWhite);
}

bool Home::tapping() const { return tempo_ != nullptr && tempo_->manualStatus(); }

void Home::footswitchPressed(int slot) {
  // The footswitch of the current preset's own slot taps the tempo.
  if (preset_ != nullptr && tempo_ != nullptr && preset_->getIndex() % kSlotsPerBank == slot) tempo_->manualTap();
}

void Home::footswitchReleased(int slot) {
  if (preset_ == nullptr || tapping()) return;
  // The selection changes on other threads (remote, MIDI): one reading for the whole decision.
  const int current = preset_->getIndex();
  const int bank = pendingBank_ >= 0 ? pendingBank_ : current / kSlotsPerBank;
  const int index = bank * kSlotsPerBank + slot;
  // The current slot's footswitch is also the tap-tempo key: reloading the preset already loaded
  // would throw unsaved edits away without a word, in the middle of tapping a tempo. The preset
  // chosen is the one playing, so the pending bank has done its work.
  if (index == current && preset_->isEdited()) {
    pendingBank_ = -1;
    return;
  }
  if (preset_->setByIndex(index)) pendingBank_ = -1;
}

void Home::bankStep(int step) {
  if (preset_ == nullptr || tapping()) return;
  int bank = (pendingBank_ >= 0 ? pendingBank_ : preset_->getIndex() / kSlotsPerBank) + step;
  if (step < 0) bank = std::max(bank, 0);
  if (step > 0) {
    NodeList* list = preset_->getReferenceList();
    const int lastBank = (list != nullptr ? list->getLastIndex() : -1) / kSlotsPerBank;
    if (lastBank <= bank) bank = lastBank;
  }
  pendingBank_ = bank;
  bankTime_ = kBankTicks;
}

void Home::countDown() {
  if (assignTime_ > 0 && --assignTime_ == 0) {
    assignNode_ = nullptr;
    fastNodes_.clear();
  }
  if (overlayTime_ > 0) --overlayTime_;
  if (bankTime_ > 0)
    --bankTime_;
  else
    pendingBank_ = -1;
}

bool Home::onEvent(int event) {
  // Every group's base ends in 0, so its turns up end in 0 and its turns down in 1.
  const bool up = event % 10 == encoderUp;
  switch (event) {
    case code(group1, encoderUp):
    case code(group1, encoderDown):
      if (armState_ == 0) {
        editParam(volume_, up, kWhite);
      } else {
        armState_ = 2;
        if (PresetActions::step(preset_, up)) armState_ = 0;
      }
      return true;
    case code(group1, press):
      armState_ = 1;
      return true;
    case code(group1, shortRelease):
      if (app_ != nullptr && armState_ != 2) new Chain(app_, second_, preset_, level_, volume_, assigns_);
      armState_ = 0;
      return true;
    case code(group1, holdRelease):
      armState_ = 0;
      return true;
    case foot(group1, press):
    case foot(group2, press):
    case foot(group3, press):
      footswitchPressed(event == foot(group1, press) ? 0 : event == foot(group2, press) ? 1 : 2);
      return true;
    case foot(group1, shortRelease):
    case foot(group2, shortRelease):
    case foot(group3, shortRelease):
      footswitchReleased(event == foot(group1, shortRelease) ? 0 : event == foot(group2, shortRelease) ? 1 : 2);
      return true;
    case tick:
      countDown();
      return true;
    case code(group2, encoderUp):
    case code(group2, encoderDown):
      encoder(0, up);
      return true;
    case code(group3, encoderUp):
    case code(group3, encoderDown):
      encoder(1, up);
      return true;
    case code(group4, encoderUp):
    case code(group4, encoderDown):
      encoder(2, up);
      return true;
    case code(group5, encoderUp):
    case code(group5, encoderDown):
      encoder(3, up);
      return true;
    case code(group2, shortRelease):
      showAssign(0);
      return true;
    case code(group3, shortRelease):
      showAssign(1);
      return true;
    case code(group4, shortRelease):
      showAssign(2);
      return true;
    case code(group5, shortRelease):
      showAssign(3);
      return true;
    case code(group2, hold):
      if (preset_ != nullptr && preset_->isEdited()) PresetActions::overwrite(preset_);
      return true;
    case code(group3, hold):
      PresetActions::saveAs(preset_);
      return true;
    case foot(group3, hold):
      if (tuner_ != nullptr) tuner_->getOnOff()->setValue(NodeOnOff::ON);
      return true;
    case pair12:
      bankStep(-1);
      return true;
    case pair23:
      bankStep(+1);
      return true;
    default:
      return false;
  }
}

bool Home::draw() {
  screen_theme();
  lv_obj_t* screen = lv_screen_active();
  if (edited_ != nullptr && overlayTime_ > 0) {
    drawOverlay(screen);
    return true;
  }
  screen_base(screen);
  screen_title_line(screen);
  drawPreset(screen);
  drawTempo(screen);
  if (assignNode_ != nullptr) {
    const int colour = assignNode_->getStyleColor();
    Chain::createBlock(screen, 238, 58, colour, assignNode_->getDisplayName(), false, "");
    for (int k = 0; k < 4; ++k)
      create_param_slider(screen, kTileX[k], k < int(fastNodes_.size()) ? fastNodes_[size_t(k)] : nullptr, colour,
                          nullptr, nullptr);
    return true;
  }
  for (int k = 0; k < 4; ++k) create_param_slider(screen, kTileX[k], controls_[k], kWhite, nullptr, nullptr);
  drawLevels(screen);
  return true;
}

void Home::drawOverlay(lv_obj_t* screen) {
  const int colour = overlayColour_ != 0 ? overlayColour_ : get_param_color(edited_);
  screen_bar(screen, 25, 76, 270, 30, sliderPercent(edited_), uint32_t(colour), 5);
  screen_label_dots(screen, 25, 51, 270, 29, &lv_font_montserrat_20, edited_->getDisplayName());
  const std::string value = edited_->toString();
  lv_obj_t* text = screen_label_dots(screen, 25, 51, 270, 29, &lv_font_montserrat_20, value.c_str());
  lv_obj_set_style_text_align(text, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
}

void Home::drawPreset(lv_obj_t* screen) {
  // The selection changes on other threads (remote, MIDI): read once for the whole frame.
  const std::string name = preset_ != nullptr ? preset_->getValue() : std::string();
  NodeList* list = preset_ != nullptr ? preset_->getReferenceList() : nullptr;
  const int index = list != nullptr ? list->indexOf(name) : -1;
  const bool edited = preset_ != nullptr && preset_->isEdited();
  if (edited) {
    lv_obj_t* warning = screen_label_dots(screen, 217, 9, 23, 29, &lv_font_montserrat_18, LV_SYMBOL_WARNING);
    lv_obj_set_style_text_color(warning, lv_color_hex(0xFF8800), LV_PART_MAIN);
  }
  lv_obj_t* nameLabel = screen_label_dots(screen, 7, 6, edited ? 203 : 231, 29, &lv_font_montserrat_24, name.c_str());
  lv_obj_set_style_text_color(nameLabel, lv_color_hex(0xFFFFFF), LV_PART_MAIN);

  char bank[16] = "---";
  if (preset_ != nullptr && pendingBank_ >= 0)
    snprintf(bank, sizeof bank, "%02d%c", pendingBank_ + 1, (esp_timer_get_time() / kBlinkUs) % 2 != 0 ? '-' : ' ');
  else if (preset_ != nullptr && index >= 0)
    snprintf(bank, sizeof bank, "%02d%c", index / kSlotsPerBank + 1, 'A' + index % kSlotsPerBank);
  lv_obj_t* bankLabel = screen_label(screen, 5, 37, 209, kBankHeight, &ui_font_arzet_light102, bank);
  lv_obj_set_style_text_align(bankLabel, LV_TEXT_ALIGN_LEFT, LV_PART_MAIN);
  screen_display_text(bankLabel, -4);
}

void Home::drawTempo(lv_obj_t* screen) {
  if (tempo_ == nullptr) return;
  std::string text = tempo_->toString();
  // The tempo node's range keeps the text at four or five characters: "99.5" shows as "099.5".
  if (text.size() == 4) text = "0" + text;
  text.resize(5, ' ');
  const std::string parts[3] = {text.substr(0, 3), ".", text.substr(4, 1)};
  // The layout's boxes were drawn for digits of other widths: each part goes where the font puts
  // it within the whole number, set right on the layout's right end, so the number reads with the
  // font's own spacing. A box keeps its layout width unless its text needs more.
  int32_t x[3], w[3];
  int32_t right = kTempoRight;
  for (int i = 2; i >= 0; --i) {
    const int32_t advance = lv_text_get_width(parts[i].data(), uint32_t(parts[i].size()), &ui_font_arzet24, 0);
    w[i] = std::max(kTempoWidth[i], advance);
    x[i] = right - w[i];
    right -= advance;
  }
  for (int i = 0; i < 3; ++i) {
    lv_obj_t* label = screen_label(screen, x[i], 8, w[i], LV_SIZE_CONTENT, &ui_font_arzet24, parts[i].c_str());
    lv_obj_set_style_text_align(label, LV_TEXT_ALIGN_RIGHT, LV_PART_MAIN);
  }
}

void Home::drawLevels(lv_obj_t* screen) {
  levelLabel(screen, 209, 77, 26, "in");
  levelLabel(screen, 209, 102, 26, "out");
  levelLabel(screen, 204, 49, 31, "Vol");
  bool lit = false;
  for (int input : kVolumeInputs) lit = lit || IOArray::get_bit(input) != 0;
  screen_bar(screen, 241, 48, 72, 17, volume_ != nullptr ? sliderPercent(volume_) : 0, lit ? 0xFFFFFF : 0x777777, 5);
  for (const MeterBar& m : kMeters) {
    const float db = std::clamp(AudioProcessor::meter(m.channel, m.input), -110.0f, 0.0f);
    const bool clipped = AudioProcessor::channelSaturation(m.channel, m.input);
    lv_obj_t* bar = screen_bar(screen, 241, m.y, 72, 9, int((db + 110.0f) * 0.9090909f), clipped ? 0xFF0000 : 0x999999, 1);
    lv_obj_set_style_border_side(bar, LV_BORDER_SIDE_BOTTOM | LV_BORDER_SIDE_LEFT, LV_PART_MAIN);
    if (m.channel == 0 && m.input == 1) lv_obj_set_style_line_rounded(bar, true, LV_PART_MAIN);
  }
}
