#include "ui/Chain.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "ui/AssignSlot.h"
#include "ui/DrawerList.h"
#include "ui/DrawerNode.h"
#include "ui/DrawerSetup.h"
#include "ui/EventDispatcher.h"
#include "ui/ParamTiles.h"
#include "ui/PresetActions.h"
#include "ui/ScreenParts.h"

namespace {

using namespace EventCode;

constexpr int code(int group, int action) { return group + action; }

// Tile positions along the bottom, and the pitch of the block row and its scroll step.
constexpr int kTileX[4] = {0, 78, 156, 234};
constexpr int kBlockPitch = 75;
constexpr int kScrollStep = 50;

// The switch of a block: its first child when that is an "on_off" enumeration; null otherwise.
NodeEnum* switchOf(Node* block) {
  if (block == nullptr) return nullptr;
  Node* first = block->childrenAt(0);
  if (first == nullptr || std::strcmp(first->getName(), "on_off") != 0 || std::strcmp(first->getType(), "enum") != 0)
    return nullptr;
  return dynamic_cast<NodeEnum*>(first);
}

bool isFolderOfType(Node* node, const char* itemType) {
  if (node == nullptr || std::strcmp(node->getType(), "item") != 0) return false;
  auto* item = dynamic_cast<NodeItem*>(node);
  return item != nullptr && std::strcmp(item->getItemType(), itemType) == 0;
}

bool isSwitchChild(Node* node, int index) { return index == 0 && std::strcmp(node->getName(), "on_off") == 0; }

// Text colour on a tile: black on a light colour, else `dark`.
uint32_t textOn(int colour, uint32_t dark) { return (colour & 0xE0E0E0) != 0 ? 0x000000 : dark; }

}  // namespace

Chain::Chain(Node* app, Node* second, NodePreset* preset, NodeFloat* level, NodeFloat* volume,
             std::vector<NodeItem*> assigns)
    : app_(app), second_(second), preset_(preset), volume_(volume), level_(level), assigns_(std::move(assigns)) {
  if (app_ == nullptr) return;
  for (Node* child : app_->getChildren()) {
    if (!isFolderOfType(child, "hfolder")) continue;
    if (NodeEnum* onOff = switchOf(child)) {
      blocks_.push_back(child);
      switches_.push_back(onOff);
    } else {
      settings_ = child;
    }
  }
}

void Chain::setNodes(Node* app, Node* second, NodePreset* preset) {
  app_ = app;
  second_ = second;
  preset_ = preset;
  cursor_ = -1;
}

bool Chain::isEnabled(Node* block) {
  NodeEnum* onOff = switchOf(block);
  return onOff != nullptr && onOff->isValue(NodeOnOff::ON);
}

void Chain::createBlock(lv_obj_t* parent, int x, int y, int colour, const char* name, bool selected,
                        const char* text) {
  static const lv_point_precise_t joint[] = {{0, 0}, {95, 0}};
  lv_obj_t* line = lv_line_create(parent);
  lv_obj_set_pos(line, x - 20, y + 30);
  lv_line_set_points(line, joint, 2);

  lv_obj_t* tile = lv_button_create(parent);
  lv_obj_set_pos(tile, x, y);
  lv_obj_set_size(tile, 55, 55);
  lv_obj_set_style_border_color(tile, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
  lv_obj_set_style_border_width(tile, 1, LV_PART_MAIN);
  lv_obj_set_style_radius(tile, 5, LV_PART_MAIN);
  lv_obj_set_style_bg_color(tile, lv_color_hex(uint32_t(colour)), LV_PART_MAIN);
  if (selected) {
    lv_obj_set_style_shadow_width(tile, 1, LV_PART_MAIN);
    lv_obj_set_style_shadow_color(tile, lv_color_hex(0xFFFFFF), LV_PART_MAIN);
    lv_obj_set_style_shadow_spread(tile, 3, LV_PART_MAIN);
  }
  lv_obj_t* nameLabel = lv_label_create(tile);
  lv_obj_set_pos(nameLabel, 0, 0);
  lv_obj_set_align(nameLabel, LV_ALIGN_CENTER);
  lv_label_set_text(nameLabel, name);
  lv_obj_set_style_text_color(nameLabel, lv_color_hex(textOn(colour, 0x777777)), LV_PART_MAIN);
  lv_obj_t* textLabel = lv_label_create(tile);
  lv_obj_set_pos(textLabel, 18, 15);
  lv_obj_set_align(textLabel, LV_ALIGN_CENTER);
  lv_label_set_text(textLabel, text);
  lv_obj_set_style_text_color(textLabel, lv_color_hex(textOn(colour, 0xFFFFFF)), LV_PART_MAIN);
}

std::vector<Node*> Chain::getFastNodes(Node* block) {
  std::vector<Node*> fast;
  if (block == nullptr) return fast;
  const std::vector<Node*> children = block->getChildren();
  for (size_t i = 0; i < children.size(); ++i) {
    Node* child = children[i];
    if (isSwitchChild(child, int(i))) continue;
    if (std::strcmp(child->getType(), "item") != 0) {
      if (child->getStyleVisible()) fast.push_back(child);
      continue;
    }
    // A module's parameters count as the block's own, unless it follows the tempo.
    if (child->toString() == "partempo" || !child->getStyleVisible()) continue;
    const std::vector<Node*> grandchildren = child->getChildren();
    for (size_t k = 0; k < grandchildren.size(); ++k) {
      Node* grandchild = grandchildren[k];
      if (isSwitchChild(grandchild, int(k))) continue;
      if (std::strcmp(grandchild->getType(), "item") != 0) fast.push_back(grandchild);
    }
  }
  return fast;
}

void Chain::assignCursor(int k) {
  if (!onBlock() || k < 0 || k >= int(assigns_.size())) return;
  Node* block = blocks_[size_t(cursor_)];
  for (int j = 0; j < int(assigns_.size()); ++j)
    if (j != k && AssignSlot::names(assigns_[size_t(j)], block)) assigns_[size_t(j)]->setValue("");
  assigns_[size_t(k)]->setValue(AssignSlot::storedPath(block));
}

Node* Chain::fastNode(int k) const {
  if (!onBlock()) return nullptr;
  // Recomputed for each event: a module's visibility may have changed meanwhile.
  const std::vector<Node*> fast = getFastNodes(blocks_[size_t(cursor_)]);
  return k < int(fast.size()) ? fast[size_t(k)] : nullptr;
}

bool Chain::draw() {
  screen_theme();
  lv_obj_t* screen = lv_screen_active();
  screen_base(screen);
  screen_title_line(screen);

  const bool edited = preset_ != nullptr && preset_->isEdited();
  if (edited) {
    lv_obj_t* warning = screen_label_dots(screen, 290, 9, 23, 29, &lv_font_montserrat_18, LV_SYMBOL_WARNING);
    lv_obj_set_style_text_color(warning, lv_color_hex(0xFF8800), LV_PART_MAIN);
  }
  // The selection changes on other threads (remote, MIDI): read once for the whole frame.
  const std::string presetName = preset_ != nullptr ? preset_->getValue() : std::string();
  lv_obj_t* name = screen_label_dots(screen, 7, 6, edited ? 276 : 304, 29, &lv_font_montserrat_24, presetName.c_str());
  lv_obj_set_style_text_color(name, lv_color_hex(cursor_ < 0 ? 0xFFFFFF : 0x777777), LV_PART_MAIN);

  lv_obj_t* row = lv_obj_create(screen);
  lv_obj_set_pos(row, 7, 35);
  lv_obj_set_size(row, 306, 110);
  lv_obj_set_style_pad_all(row, 0, LV_PART_MAIN);
  lv_obj_set_style_bg_opa(row, LV_OPA_TRANSP, LV_PART_MAIN);
  lv_obj_set_style_border_width(row, 0, LV_PART_MAIN);
  lv_obj_set_style_radius(row, 0, LV_PART_MAIN);
  lv_obj_remove_flag(row, LV_OBJ_FLAG_SCROLLABLE);
  // The slots' texts change on other threads (remote writes): each is read once.
  std::vector<std::string> assigned;
  for (NodeItem* slot : assigns_) assigned.push_back(AssignSlot::pathOf(slot->getValue()));
  for (size_t i = 0; i < blocks_.size(); ++i) {
    Node* block = blocks_[i];
    const std::string path = block->getPath();
    char slot[16] = "";
    for (size_t j = 0; j < assigned.size(); ++j)
      if (assigned[j] == path) snprintf(slot, sizeof slot, "%d", int(j) + 1);
    const int style = block->getStyleColor();
    const int colour = switches_[i]->isValue(NodeOnOff::ON) ? style : (style >> 3) & 0x1F1F1F;
    createBlock(row, 20 + kBlockPitch * int(i), 20, colour, block->getDisplayName(), cursor_ == int(i), slot);
  }
  lv_obj_scroll_to_x(row, cursor_ * kScrollStep, LV_ANIM_OFF);

  if (onBlock()) {
    const std::vector<Node*> fast = getFastNodes(blocks_[size_t(cursor_)]);
    const int colour = blocks_[size_t(cursor_)]->getStyleColor();
    for (int k = 0; k < 4; ++k)
      create_param_slider(screen, kTileX[k], k < int(fast.size()) ? fast[size_t(k)] : nullptr, colour, nullptr, nullptr);
  } else {
    NodeList* list = preset_ != nullptr ? preset_->getReferenceList() : nullptr;
    drawPresetTiles(screen, list != nullptr ? list->indexOf(presetName) : -1);
  }
  return true;
}

void Chain::drawPresetTiles(lv_obj_t* screen, int index) {
  char slot[16] = "00-";
  if (index >= 0) snprintf(slot, sizeof slot, "%02d%c", index / 3 + 1, 'A' + index % 3);
  create_param_slider(screen, kTileX[0], nullptr, 0xFFFFFF, "Preset", slot);
  create_param_slider(screen, kTileX[1], nullptr, 0xFFFFFF, "List", "Edit...");
  create_param_slider(screen, kTileX[2], level_, 0xFFFFFF, nullptr, nullptr);
  create_param_slider(screen, kTileX[3], volume_, 0xFFFFFF, nullptr, nullptr);
}

bool Chain::onEvent(int event) {
  // Every group's base ends in 0, so its turns up end in 0 and its turns down in 1.
  const bool up = event % 10 == encoderUp;
  switch (event) {
    case idle:
      EventDispatcher::closeScreen(this);
      return false;
    case code(group1, encoderUp):
      if (cursor_ < int(blocks_.size()) - 1) ++cursor_;
      return true;
    case code(group1, encoderDown):
      if (cursor_ >= 0) --cursor_;
      return true;
    case code(group1, press):
      // This screen keeps BROWSE's short release and its hold; a press let through alone would arm
      // the home screen's preset stepping with no release ever reaching it to disarm.
      return true;
    case code(group1, shortRelease):
      new DrawerNode(onBlock() ? blocks_[size_t(cursor_)] : settings_);
      return true;
    case code(group1, hold):
      if (onBlock())
        switches_[size_t(cursor_)]->toggle();
      else
        new DrawerSetup();
      return true;
    case code(group2, encoderUp):
    case code(group2, encoderDown):
      if (cursor_ < 0) {
        PresetActions::step(preset_, up);
      } else if (Node* node = fastNode(0)) {
        node->edit(up);
      }
      return true;
    case code(group3, encoderUp):
    case code(group3, encoderDown):
      if (Node* node = fastNode(1)) node->edit(up);
      return true;
    case code(group4, encoderUp):
    case code(group4, encoderDown):
      if (cursor_ < 0) {
        if (level_ != nullptr) level_->edit(up);
      } else if (Node* node = fastNode(2)) {
        node->edit(up);
      }
      return true;
    case code(group5, encoderUp):
    case code(group5, encoderDown):
      if (cursor_ < 0) {
        if (volume_ != nullptr) volume_->edit(up);
      } else if (Node* node = fastNode(3)) {
        node->edit(up);
      }
      return true;
    case code(group2, shortRelease):
      EventDispatcher::closeScreen(this);
      return true;
    case code(group3, shortRelease):
      if (cursor_ < 0) new DrawerList(preset_);
      return true;
    case code(group2, hold):
      assignCursor(0);
      return true;
    case code(group3, hold):
      assignCursor(1);
      return true;
    case code(group4, hold):
      assignCursor(2);
      return true;
    case code(group5, hold):
      assignCursor(3);
      return true;
    default:
      return false;
  }
}
