#include "ui/DrawerChooser.h"

#include "ui/EventDispatcher.h"
#include "ui/MenuLayout.h"
#include "ui/ScreenCodes.h"

DrawerChooser::DrawerChooser(std::string title, std::vector<std::string> options, std::string* result)
    : rowCount_(int(options.size()) + 1), result_(result), title_(std::move(title)), options_(std::move(options)) {}

bool DrawerChooser::draw() {
  MenuLayout::frame(title_.c_str());
  MenuLayout::scrollBar(rowCount_, top_);
  const int width = MenuLayout::rowWidth(rowCount_);
  for (int r = 0; r < MenuLayout::visibleRows && top_ + r < rowCount_; ++r) {
    int i = top_ + r;
    bool selected = i == selected_;
    MenuLayout::rowBox(r, width, selected);
    MenuLayout::rowText(r, 8, width - 5, i < int(options_.size()) ? options_[i] : "Back", selected);
  }
  return true;
}

void DrawerChooser::answer(std::string text) {
  answered_ = true;
  if (result_) *result_ = std::move(text);
  EventDispatcher::closeScreen(this);
}

bool DrawerChooser::onEvent(int code) {
  if (answered_) return true;
  switch (code) {
    case ScreenCode::turnRight:
      MenuLayout::step(&selected_, &top_, rowCount_, true);
      break;
    case ScreenCode::turnLeft:
      MenuLayout::step(&selected_, &top_, rowCount_, false);
      break;
    case ScreenCode::browseRelease:
      answer(selected_ < int(options_.size()) ? options_[selected_] : std::string());
      break;
    case ScreenCode::back:
      answer(std::string());
      break;
    default:
      break;
  }
  return true;
}
