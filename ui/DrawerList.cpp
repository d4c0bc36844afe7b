#include "ui/DrawerList.h"

#include <algorithm>
#include <cstdio>

#include "nodes/NodeList.h"
#include "nodes/NodeParList.h"
#include "nodes/NodePreset.h"
#include "ui/DrawerChooser.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerPopup.h"
#include "ui/EventDispatcher.h"
#include "ui/MenuLayout.h"
#include "ui/PresetActions.h"
#include "ui/ScreenCodes.h"
#include "ui/TaskLoops.h"
#include "ui/lvgl/lvgl.h"

namespace {

const char* const kNameInUse = "Name already used";

// "07B " of slot i: bank i / 3 + 1 and slot letter i % 3.
std::string slotCode(int i) {
  char code[16];
  snprintf(code, sizeof code, "%02d%c ", i / 3 + 1, 'A' + i % 3);
  return code;
}

// Tells that a name is taken and waits for Ok.
void nameInUse() {
  int unused = 0;
  new DrawerPopup(kNameInUse, "", 0, &unused);
  waitModal();
}

// The screens below wait for modal screens with locals only: the list and its selector stay, the
// list screen's own state may not, and slots are read afresh after each wait.

void nameEmptySlot(NodeParList* selector, NodeList* list, int slot) {
  std::string text;
  new DrawerKeyboard(selector->getDisplayName(), &text, nullptr, NodeList::maxNameLength);
  waitModal();
  if (text.empty() || !list->emptyAt(slot)) return;
  // Saving under a name another slot carries would overwrite that preset instead.
  if (list->indexOf(text) >= 0) {
    nameInUse();
    return;
  }
  // The current sound goes into this slot under the name; the slot is named only once its file
  // holds the preset.
  auto* preset = dynamic_cast<NodePreset*>(selector);
  if (preset == nullptr) return;
  const int result = preset->saveAs(slot, text);
  if (result > 0) PresetActions::notStored("Not saved", result);
  if (result == 0) selector->setValue(text);
}

void renameSlot(NodeParList* selector, NodeList* list, int slot, const std::string& name) {
  std::string text = name;
  new DrawerKeyboard(selector->getDisplayName(), &text, nullptr, NodeList::maxNameLength);
  waitModal();
  if (text.empty() || text == name || list->nameAt(slot) != name) return;
  if (list->indexOf(text) >= 0) {
    nameInUse();
    return;
  }
  const int result = list->setNameAt(slot, text);
  if (result > 0) PresetActions::notStored("Not renamed", result);
  // The current preset keeps its sound and its edits under the new name; nothing is loaded.
  if (result == 0 && list->nameAt(slot) == text) selector->followRename(name, text);
}

}  // namespace

DrawerList::DrawerList(NodeParList* selector) { setNode(selector); }

void DrawerList::setNode(NodeParList* selector) {
  selector_ = selector;
  list_ = selector ? selector->getReferenceList() : nullptr;
  rowCount_ = slotCount() + (EventDispatcher::elements() > 1 ? 1 : 0);
  int current = list_ ? list_->indexOf(selector->getValue()) : -1;
  selected_ = current >= 0 ? current : 0;
  top_ = selected_ > 4 ? selected_ - 4 : 0;
  ticks_ = 0;
}

int DrawerList::slotCount() const { return list_ ? list_->getElementCount() : 0; }

bool DrawerList::draw() {
  if (!selector_ || !selector_->isLeaf()) return true;
  MenuLayout::frame(selector_->getDisplayName());
  MenuLayout::scrollBar(rowCount_, top_);
  const int width = MenuLayout::rowWidth(rowCount_);
  const std::string current = selector_->getValue();
  for (int r = 0; r < MenuLayout::visibleRows && top_ + r < rowCount_; ++r) {
    int i = top_ + r;
    bool selected = i == selected_;
    MenuLayout::rowBox(r, width, selected);
    if (i >= slotCount()) {
      MenuLayout::rowText(r, 8, width - 5, "Back", selected);
      continue;
    }
    std::string name = list_->nameAt(i);
    lv_obj_t* label = MenuLayout::rowText(r, 8, width - 5, slotCode(i) + (name.empty() ? std::string(20, '-') : name),
                                          selected);
    if (!name.empty() && name == current) lv_obj_set_style_text_decor(label, LV_TEXT_DECOR_UNDERLINE, LV_PART_MAIN);
  }
  return true;
}

void DrawerList::select() {
  const int slot = selected_;
  if (slot == slotCount()) {
    EventDispatcher::closeScreen(this);
    return;
  }
  if (!selector_ || slot > slotCount()) return;
  std::string name = list_->nameAt(slot);
  if (!selector_->isEditable() || !name.empty()) {
    if (name != selector_->getValue()) selector_->setValue(name);
    EventDispatcher::closeScreen(this);
    return;
  }
  nameEmptySlot(selector_, list_, slot);
}

void DrawerList::slotActions() {
  const int slot = selected_;
  if (!selector_ || !selector_->isEditable() || slot >= slotCount()) return;
  std::string name = list_->nameAt(slot);
  if (name.empty()) return;
  NodeParList* selector = selector_;
  NodeList* list = list_;
  std::string choice;
  new DrawerChooser(name, {"Rename", "Delete", "Overwrite"}, &choice);
  waitModal();
  if (choice == "Delete") {
    const int result = list->deleteAt(slot);
    if (result > 0) PresetActions::notStored("Not deleted", result);
  } else if (choice == "Rename") {
    renameSlot(selector, list, slot, name);
  } else if (choice == "Overwrite") {
    if (auto* preset = dynamic_cast<NodePreset*>(selector)) {
      const int result = preset->save(name);
      if (result > 0) PresetActions::notStored("Not saved", result);
    }
  }
}

bool DrawerList::onEvent(int code) {
  switch (code) {
    case EventCode::idle:
      EventDispatcher::closeScreen(this);
      return false;
    case ScreenCode::turnRight:
      if (selected_ >= rowCount_ - 1) {
        selected_ = 0;
        top_ = 0;
      } else if (++selected_ == top_ + MenuLayout::visibleRows) {
        ++top_;
      }
      break;
    case ScreenCode::turnLeft:
      if (selected_ > 0) {
        if (--selected_ < top_) --top_;
      } else {
        selected_ = rowCount_ - 1;
        top_ = std::max(rowCount_ - MenuLayout::visibleRows, 0);
      }
      break;
    case ScreenCode::browseRelease:
      select();
      break;
    case ScreenCode::browseHold:
      slotActions();
      break;
    case EventCode::tick:
      ++ticks_;
      break;
    case ScreenCode::back:
      EventDispatcher::closeScreen(this);
      break;
    default:
      break;
  }
  return true;
}
