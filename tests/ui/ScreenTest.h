#pragma once
// The generic screens as the unit runs them: a 320 x 170 display on a memory framebuffer, the
// screen stack driven by queued event codes through the system thread's own loop
// (system_tasks_loop: dispatch, then every sixth pass render, ask for a redraw and clear), and,
// for the screens that reach into it, the unit's system tree on a temporary home. Every refresh
// is checked for labels that cut off their text.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "porting/RecordingCommandRunner.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Listener.h"
#include "ui/lvgl/lv_private.h"

class ScreenTest : public LayerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds "root" with "app" and "sys" on the temporary home (the screens find them via System).
  void startSystem();

  // Queues the codes, then runs the system loop until they are handled and the screens have
  // drawn afresh; the object tree is then on the active screen. Codes that open a modal screen
  // run it to its end inside, with the codes queued after them.
  void send(std::initializer_list<int> codes);
  // Runs one pass of the system loop for what is queued, then passes until a refresh has passed
  // and the screens have drawn again.
  void settle();

  // The objects on the active screen, parents before children.
  std::vector<lv_obj_t*> objects() const;
  // The label texts, in drawing order.
  std::vector<std::string> texts() const;
  // The first label with exactly this text; null when none.
  lv_obj_t* label(const std::string& text) const;
  // The first object of a kind whose top left corner is at (x, y) on the display; null when none.
  lv_obj_t* at(lvgl::Kind kind, int32_t x, int32_t y) const;
  std::vector<lv_obj_t*> ofKind(lvgl::Kind kind) const;
  // The text of the label at (x, y), "<none>" when there is none.
  std::string textAt(int32_t x, int32_t y) const;

  // Display area, text colour, background colour and opacity of an object.
  static lv_area_t area(const lv_obj_t* obj);
  static uint32_t textColor(const lv_obj_t* obj);
  static uint32_t bgColor(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);
  static int bgOpa(const lv_obj_t* obj, lv_part_t part = LV_PART_MAIN);

  // Refreshes so far, and a hook run at each with the drawn tree still in place (the test can
  // look at a modal screen opened inside another one's handler, and queue what follows).
  int refreshes = 0;
  std::function<void()> onRefresh;
  // In onRefresh: the top screen when the tree shows it (it was on top at the refresh before too,
  // so it has drawn since); null while a screen that just opened has not drawn yet.
  Listener* shownOnTop() const { return topNow_ == topBefore_ ? topNow_ : nullptr; }

  TempDir home;
  RecordingCommandRunner runner;

 private:
  // At every refresh: no label cuts off the text it shows.
  void expectTextWhole();
  std::set<std::string> cutTextSeen_;
  Listener* topNow_ = nullptr;
  Listener* topBefore_ = nullptr;
};

// The monochrome buffer's set pixels as rows of '#' and '.', for a rectangle of it.
std::string glcdPicture(int x0, int y0, int x1, int y1);
