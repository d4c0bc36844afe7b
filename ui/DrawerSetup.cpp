#include "ui/DrawerSetup.h"

#include <cstring>

#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "ui/DrawerNode.h"
#include "ui/EventDispatcher.h"
#include "ui/MenuLayout.h"
#include "ui/ScreenCodes.h"

DrawerSetup::DrawerSetup() {
  if (Node* root = System::rootNode()) {
    for (Node* child : root->getChildren()) {
      auto* item = dynamic_cast<NodeItem*>(child);
      if (item && std::strcmp(child->getType(), "item") == 0 && !child->isLeaf() &&
          std::strcmp(item->getItemType(), "sfolder") == 0)
        items_.push_back(child);
    }
  }
  if (Node* sys = System::systemNode()) items_.push_back(sys);
  rowCount_ = int(items_.size()) + (EventDispatcher::elements() >= 2 ? 1 : 0);
}

bool DrawerSetup::draw() {
  MenuLayout::frame("Setup");
  MenuLayout::scrollBar(rowCount_, top_);
  const int width = MenuLayout::rowWidth(rowCount_);
  for (int r = 0; r < MenuLayout::visibleRows && top_ + r < rowCount_; ++r) {
    int i = top_ + r;
    bool selected = i == selected_;
    if (i < int(items_.size())) MenuLayout::nodeRow(r, width, items_[i], selected, false);
    else MenuLayout::backRow(r, width, selected);
  }
  return true;
}

bool DrawerSetup::onEvent(int code) {
  const int items = int(items_.size());
  switch (code) {
    case EventCode::idle:
      EventDispatcher::closeScreen(this);
      return false;
    case ScreenCode::turnRight:
      MenuLayout::step(&selected_, &top_, rowCount_, true);
      return true;
    case ScreenCode::turnLeft:
      MenuLayout::step(&selected_, &top_, rowCount_, false);
      return true;
    case ScreenCode::browseRelease:
      if (selected_ < items) new DrawerNode(items_[selected_]);
      else if (selected_ == items) EventDispatcher::closeScreen(this);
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
