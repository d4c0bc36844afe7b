#include "ui/DrawerNode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "nodes/Node.h"
#include "nodes/NodeAction.h"
#include "nodes/NodeArray.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeParList.h"
#include "nodes/NodePassword.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/JsonText.h"
#include "ui/DrawerArray.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerList.h"
#include "ui/DrawerPopup.h"
#include "ui/DrawerSetup.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/MenuLayout.h"
#include "ui/ScreenCodes.h"
#include "ui/TaskLoops.h"

namespace {

bool isType(Node* node, const char* type) { return node && std::strcmp(node->getType(), type) == 0; }

// The keyboard's title. Every password is labelled "Password", and its keyboard starts empty
// (the value is never shown): the folder's name tells which one is being replaced.
std::string keyboardTitle(Node* item) {
  std::string title = item->getDisplayName();
  Node* parent = item->getParent();
  if (dynamic_cast<NodePassword*>(item) && parent && parent->getDisplayName()[0] != '\0')
    title = std::string(parent->getDisplayName()) + " " + title;
  return title;
}

// The keyboard edits the characters a text stands for; what it hands back is written as a text
// again and passes the check a client's text passes. A refused text is not stored, and said so.
void editText(NodeItem* item) {
  // Locals only from here: the tree stays, this screen's state may not across the wait.
  const std::string shown = jsonTextDecoded(item->getValue());
  std::string text = shown;
  bool confirmed = false;
  new DrawerKeyboard(keyboardTitle(item), &text, nullptr, Storage::maxTextLength, &confirmed);
  waitModal();
  // Only OK writes: a password's keyboard starts empty, and an empty password switches the
  // access check off, so backing out must leave the value alone. OK on a text as it was shown
  // leaves its stored form (`Caf\u00e9` stays so).
  if (!confirmed || (text == shown && dynamic_cast<NodePassword*>(item) == nullptr)) return;
  if (const char* why = item->takeText(jsonTextEncoded(text))) {
    int unused = 0;
    new DrawerPopup("Not stored", why, 0, &unused);
    waitModal();
  }
}

}  // namespace

DrawerNode::DrawerNode(Node* node) : node_(node) {}

void DrawerNode::setNode(Node* node) {
  node_ = node;
  selected_ = 0;
  ticks_ = 0;
  top_ = 0;
  edited_ = nullptr;
}

int DrawerNode::itemCount() const {
  int children = node_ ? node_->childrenCount(true) : 0;
  return children + (EventDispatcher::elements() >= 2 ? 1 : 0);
}

bool DrawerNode::draw() {
  if (!node_) return true;
  if (node_->isLeaf()) {
    glcd_drawStringFont(1, 1, node_->getDisplayName(), glcd_font_small, 1);
    return true;
  }
  // The edited child keeps its row in view when children came or went meanwhile.
  if (edited_) {
    int k = node_->childIndex(edited_, true);
    if (k >= 0 && k != selected_) {
      top_ += k - selected_;
      selected_ = k;
    }
  }
  const int rows = itemCount();
  if (selected_ >= rows) selected_ = rows - 1;
  if (top_ + 4 >= rows) top_ = std::max(rows, MenuLayout::visibleRows) - MenuLayout::visibleRows;

  MenuLayout::frame(node_->getDisplayName());
  MenuLayout::scrollBar(rows, top_);
  const int width = MenuLayout::rowWidth(rows);
  const int children = node_->childrenCount(true);
  for (int r = 0; r < MenuLayout::visibleRows && top_ + r < rows; ++r) {
    int i = top_ + r;
    bool selected = i == selected_;
    Node* child = i < children ? node_->childrenAt(i, true) : nullptr;
    if (child) MenuLayout::nodeRow(r, width, child, selected, child == edited_);
    else MenuLayout::backRow(r, width, selected);
  }
  return true;
}

void DrawerNode::select() {
  if (!node_) return;
  if (edited_) {
    edited_ = nullptr;
    return;
  }
  const int children = node_->childrenCount(true);
  if (selected_ >= children) {
    if (selected_ == children) EventDispatcher::closeScreen(this);
    return;
  }
  Node* child = node_->childrenAt(selected_, true);
  if (!child) return;
  if (!child->isLeaf()) {
    new DrawerNode(child);
    return;
  }
  if (isType(child, "item")) {
    auto* item = dynamic_cast<NodeItem*>(child);
    if (item && std::strcmp(item->getItemType(), "string") == 0) {
      editText(item);
      return;
    }
  }
  if (isType(child, "action")) {
    auto* action = dynamic_cast<NodeAction*>(child);
    const char* kind = action ? action->getActionType() : "";
    if (std::strcmp(kind, "smp") == 0) {
      action->edit(true);
      return;
    }
    if (std::strcmp(kind, "smp_cfm") == 0) {
      int result = 0;
      new DrawerPopup("Are you sure?", "", 1, &result);
      waitModal();
      if (result == 1) action->edit(true);
      return;
    }
  }
  if (isType(child, "plist")) {
    if (auto* selector = dynamic_cast<NodeParList*>(child)) {
      new DrawerList(selector);
      return;
    }
  }
  if (isType(child, "array")) {
    if (auto* array = dynamic_cast<NodeArray*>(child)) {
      new DrawerArray(array);
      return;
    }
  }
  edited_ = child;
}

void DrawerNode::longPress() {
  if (!edited_) {
    if (node_ && node_ == System::appNode()) new DrawerSetup();
    return;
  }
  Node* child = node_ ? node_->childrenAt(selected_, true) : nullptr;
  if (child && child->isLeaf() && isType(child, "float")) child->reset();
  edited_ = nullptr;
}

bool DrawerNode::onEvent(int code) {
  const int rows = itemCount();
  switch (code) {
    case EventCode::idle:
      EventDispatcher::closeScreen(this);
      return false;
    case ScreenCode::turnRight:
      if (edited_) edited_->edit(true);
      else MenuLayout::step(&selected_, &top_, rows, true);
      return true;
    case ScreenCode::turnLeft:
      if (edited_) edited_->edit(false);
      else MenuLayout::step(&selected_, &top_, rows, false);
      return true;
    case ScreenCode::browsePress:
      return true;
    case ScreenCode::browseRelease:
      select();
      return true;
    case ScreenCode::browseHold:
      longPress();
      return true;
    case EventCode::tick:
      ++ticks_;
      return true;
    case ScreenCode::back:
      EventDispatcher::closeScreen(this);
      return true;
    default:
      return ScreenCode::isOtherEncoder(code);
  }
}
