// Pop-ups driven through the system loop: the buttons of each kind, the BROWSE press that arms
// the release, which results are written, the answer reaching a caller that waits, and the
// monochrome mirror.
#include <gtest/gtest.h>

#include "tests/ui/ScreenTest.h"
#include "ui/DrawerPopup.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/TaskLoops.h"

namespace {

class DrawerPopupTest : public ScreenTest {
 protected:
  std::vector<lv_obj_t*> buttons() const { return ofKind(lvgl::Kind::Button); }
  std::string buttonText(lv_obj_t* b) const { return lv_label_get_text(lv_obj_get_child(b, 0)); }
};

TEST_F(DrawerPopupTest, ButtonsByKindWithTheSelectedOneWhite) {
  struct Case {
    int kind, resultOnEntry;
    std::vector<std::string> names;
    int selected;
  } cases[] = {
      {0, 0, {"Ok"}, 0},
      {1, 0, {"Back", "Ok"}, 0},
      {1, 5, {"Back", "Ok"}, 1},  // a caller's non-zero result starts on "Ok"
      {2, 5, {"Back", "Ok", "Save"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int result = c.resultOnEntry;
    new DrawerPopup("Discard changes?", "", c.kind, &result);
    send({});
    ASSERT_EQ(buttons().size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      lv_obj_t* b = buttons()[i];
      EXPECT_EQ(buttonText(b), c.names[i]);
      bool on = int(i) == c.selected;
      EXPECT_EQ(bgColor(b), on ? 0xFFFFFFu : 0x000000u);
      EXPECT_EQ(textColor(lv_obj_get_child(b, 0)), on ? 0x000000u : 0xFFFFFFu);
      EXPECT_EQ(lv_obj_get_style_border_width(b, LV_PART_MAIN), 1);
    }
    lv_obj_t* box = ofKind(lvgl::Kind::Msgbox).at(0);
    EXPECT_EQ(lv_obj_get_width(box), 240);
    EXPECT_EQ(lv_obj_get_height(box), 120);
    EXPECT_EQ(lv_obj_get_style_text_font(label("Discard changes?"), LV_PART_MAIN), &lv_font_montserrat_18);
    EventDispatcher::resetForTest();
  }
}

TEST_F(DrawerPopupTest, OnlyAPressOnThePopupArmsTheRelease) {
  int result = 0;
  auto* popup = new DrawerPopup("Discard changes?", "", 2, &result);
  // The release of the press that opened it, then turns past the last button and back.
  send({13, 10, 10, 10, 11});
  EXPECT_EQ(EventDispatcher::elements(), 1u);
  EXPECT_EQ(popup->getSelected(), 1);
  send({10, 12, 13});
  EXPECT_EQ(EventDispatcher::elements(), 0u);
  EXPECT_EQ(result, 2);
}

TEST_F(DrawerPopupTest, ResultsAreWrittenByKindOnly) {
  struct Case {
    int kind, turns, expected;
  } cases[] = {{0, 3, 77}, {1, 0, 0}, {1, 1, 1}, {2, 2, 2}, {2, 0, 0}};
  for (const Case& c : cases) {
    int result = c.kind == 1 ? 0 : 77;  // 0: kind 1 starts on "Back"
    new DrawerPopup("Title", "", c.kind, &result);
    for (int t = 0; t < c.turns; ++t) EventDispatcher::addEvent(10);
    send({12, 13});
    EXPECT_EQ(result, c.expected) << "kind " << c.kind << ", " << c.turns << " turns";
    EXPECT_EQ(EventDispatcher::elements(), 0u);
  }
  // Every code is swallowed: the idle code and the second encoder's button do nothing.
  int result = 0;
  auto* popup = new DrawerPopup("Title", "", 1, &result);
  EXPECT_TRUE(popup->onEvent(3));
  EXPECT_TRUE(popup->onEvent(43));
  EXPECT_EQ(EventDispatcher::elements(), 1u);
}

// A screen that asks a question in its own handler and waits for it, as the menus do.
class Asker : public Listener {
 public:
  bool draw() override { return true; }
  bool onEvent(int code) override {
    if (code != 13) return false;
    int result = 0;
    new DrawerPopup("Are you sure?", "", 1, &result);
    waitModal();
    answers.push_back(result);
    return true;
  }
  std::vector<int> answers;
};

TEST_F(DrawerPopupTest, WaitModalHandsTheAnswerToTheScreenThatAsked) {
  auto* asker = new Asker();
  send({13, 10, 12, 13});  // Ok
  send({13, 12, 13});      // straight back out with "Back"

  EXPECT_EQ(asker->answers, (std::vector<int>{1, 0}));
  EXPECT_TRUE(EventDispatcher::hasFocus(asker));
}

TEST_F(DrawerPopupTest, MonochromeMirrorOfTheBoxAndItsButtons) {
  int result = 0;
  new DrawerPopup("Sure?", "", 1, &result);
  send({10});
  // The frame without a message at (13, 11)-(114, 52), "Ok" (69..92) filled, "Back" framed.
  EXPECT_TRUE(glcd_getPixel(13, 11));
  EXPECT_TRUE(glcd_getPixel(114, 52));
  EXPECT_TRUE(glcd_getPixel(80, 36));
  EXPECT_TRUE(glcd_getPixel(36, 36));
  EXPECT_FALSE(glcd_getPixel(40, 45));  // inside "Back", under its text
  EventDispatcher::resetForTest();
  glcd_clear(true);
  new DrawerPopup("Sure?", "Really", 0, &result);
  send({});
  EXPECT_FALSE(glcd_getPixel(10, 3));  // cleared box with a message
  EXPECT_TRUE(glcd_getPixel(13, 6));
  EXPECT_TRUE(glcd_getPixel(54, 52));  // the single "Ok" reaches row 52
  EXPECT_TRUE(glcd_getPixel(9, 3));    // outside the box stays as it was
}

TEST_F(DrawerPopupTest, LooksRight) {
  REQUIRE_FONTS();
  struct Case {
    const char* name;
    const char* title;
    const char* message;
    int kind;
  } cases[] = {{"popup", "Discard changes?", "", 2}, {"popup_message", "Name already used", "Try another one", 0}};
  for (const Case& c : cases) {
    int result = 0;
    new DrawerPopup(c.title, c.message, c.kind, &result);
    send({10});
    EXPECT_TRUE(matchesGolden(c.name, frame())) << c.name;
    EventDispatcher::resetForTest();
  }
}

}  // namespace
