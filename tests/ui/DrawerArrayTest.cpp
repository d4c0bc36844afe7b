// The array editor driven through the system loop: cursor and side menu, add and delete, editing
// a point by one step or ten while BROWSE is held, the bottom line's formats, and the monochrome
// buffer shown 2x on the colour display. The colour, fast-node and float editors alongside.
#include <gtest/gtest.h>

#include "nodes/NodeArray.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeTemp.h"
#include "nodes/System.h"
#include "tests/ui/ScreenSink.h"
#include "tests/ui/ScreenTest.h"
#include "ui/DrawerArray.h"
#include "ui/DrawerColor.h"
#include "ui/DrawerFastNodes.h"
#include "ui/DrawerNodeFloat.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/GlcdView.h"

namespace {

class DrawerArrayTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    startSystem();
    folder = new NodeItem(System::appNode(), "eq", "EQ", "", "hfolder");
    curve = new NodeArray(folder, "curve", "Curve", 8, 0, 250, "ms", 1, NodeArray::EncB2D1, 0, 30, "s");
    home = new ScreenSink();
  }
  // The bottom line's text as drawn: the same text drawn alone gives the same pixels.
  static bool bottomLineShows(const std::string& left, const std::string& right) {
    std::vector<uint8_t> shown(glcd_buffer, glcd_buffer + 1024);
    glcd_fillRect(0, 57, 127, 63, 0);
    glcd_drawStringFont(1, 57, left.c_str(), glcd_font_small, 1);
    glcd_drawStringFontRightAligned(92, 57, right.c_str(), glcd_font_small, 1);
    bool same = std::equal(shown.begin(), shown.end(), glcd_buffer);
    std::copy(shown.begin(), shown.end(), glcd_buffer);
    return same;
  }
  static void turn(int n) {
    for (int k = 0; k < (n < 0 ? -n : n); ++k) EventDispatcher::addEvent(n < 0 ? 11 : 10);
  }

  NodeItem* folder = nullptr;
  NodeArray* curve = nullptr;
  ScreenSink* home = nullptr;
};

TEST_F(DrawerArrayTest, AddDeleteAndTheCursorOnTheSideMenu) {
  auto* editor = new DrawerArray(curve);
  EXPECT_EQ(editor->getCursor(), 3);  // "Back" of an empty array
  send({11, 13});                     // "Del" on an empty array does nothing
  EXPECT_EQ(curve->getLength(), 0);
  send({11, 13});  // "Add" on an empty array adds the minimum
  EXPECT_EQ(curve->getLength(), 1);
  EXPECT_FLOAT_EQ(curve->getValueAt(0), 0);
  EXPECT_EQ(editor->getCursor(), 2);  // still on "Add"
  curve->setValueAt(30, 0);
  send({13, 13});  // "Add" copies the last point
  EXPECT_EQ(curve->getLength(), 3);
  EXPECT_FLOAT_EQ(curve->getValueAt(2), 30);
  send({10, 13});  // "Del"
  EXPECT_EQ(curve->getLength(), 2);
  EXPECT_EQ(editor->getCursor(), 4);  // still on "Del"
  turn(10);
  send({});
  EXPECT_EQ(editor->getCursor(), 5);  // stops at "Back"
  turn(-10);
  send({});
  EXPECT_EQ(editor->getCursor(), 0);
  // 43 is swallowed; "Back" closes.
  turn(5);
  send({43, 13});
  EXPECT_EQ(EventDispatcher::stack().back(), home);
  EXPECT_TRUE(home->codes.empty());
}

TEST_F(DrawerArrayTest, PointsAreEditedOnlyWhileBrowseIsHeld) {
  curve->setValueAt(20, 0);
  curve->setValueAt(25, 1);
  auto* editor = new DrawerArray(curve);
  turn(-4);
  send({});
  EXPECT_EQ(editor->getCursor(), 1);
  send({12, 10, 10, 11});  // held: one step of one decimal each
  EXPECT_TRUE(editor->isHeld());
  EXPECT_FLOAT_EQ(curve->getValueAt(1), 25.1f);
  EXPECT_EQ(editor->getCursor(), 1);
  send({15, 11});  // released after a hold: the encoder moves the cursor again
  EXPECT_EQ(editor->getCursor(), 0);
  EXPECT_FLOAT_EQ(curve->getValueAt(0), 20);
  send({10, 10, 13});  // the step toggle: "X10"
  EXPECT_TRUE(editor->isStepX10());
  send({11, 11, 12, 10, 13});  // ten steps on point 0; a short release also lets go
  EXPECT_FLOAT_EQ(curve->getValueAt(0), 21);
  EXPECT_FALSE(editor->isHeld());
  send({10});
  EXPECT_EQ(editor->getCursor(), 1);
}

TEST_F(DrawerArrayTest, TheBottomLineShowsThePointOrTheScale) {
  curve->setValueAt(20, 0);
  curve->setValueAt(31.5f, 1);
  curve->setValueAt(25, 2);
  new DrawerArray(curve);
  turn(-5);
  send({});
  // Point 1 of an x axis in seconds, 30 s apart.
  EXPECT_TRUE(bottomLineShows("VAL 31.5ms", "CUR 0:30"));
  send({10});
  EXPECT_TRUE(bottomLineShows("VAL 25.0ms", "CUR 1:00"));
  send({10});  // off the points: the scale, which keeps 20..40 in view
  EXPECT_TRUE(bottomLineShows("MIN 20ms", "MAX 40ms"));
  EXPECT_NE(glcdPicture(100, 17, 124, 26).find('#'), std::string::npos);  // "X1" filled

  // An x axis in another unit, and degrees Celsius shown in the chosen unit.
  EventDispatcher::resetForTest();
  auto* temps = new NodeArray(folder, "temps", "Temps", 4, 0, 250, "\xB0" "C", 0, NodeArray::EncB2D0, 100, 50, "Hz");
  temps->setValueAt(30, 0);
  temps->setValueAt(40, 1);
  new DrawerArray(temps);
  turn(-5);
  send({});
  EXPECT_TRUE(bottomLineShows("VAL 30\xB0" "C", "CUR 100Hz"));
  auto* unit = dynamic_cast<NodeEnum*>(System::systemNode()->pathToNode("root\\sys\\temp_unit"));
  ASSERT_NE(unit, nullptr);
  unit->setValue("F");
  send({10});
  EXPECT_TRUE(bottomLineShows("VAL 104\xB0" "F", "CUR 150Hz"));
}

TEST_F(DrawerArrayTest, TheColourDisplayShowsTheBufferTwiceItsSize) {
  curve->setValueAt(20, 0);
  curve->setValueAt(40, 1);
  new DrawerArray(curve);
  send({});
  auto images = ofKind(lvgl::Kind::Image);
  ASSERT_EQ(images.size(), 1u);
  lv_area_t a = area(images[0]);
  EXPECT_EQ(a.x1, GlcdView::x);
  EXPECT_EQ(a.y1, GlcdView::y);
  EXPECT_EQ(a.x2 - a.x1 + 1, 256);
  EXPECT_EQ(a.y2 - a.y1 + 1, 128);
  // Every buffer pixel is a 2 x 2 block: white where set, black elsewhere.
  int mismatches = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      uint32_t want = glcd_getPixel(uint8_t(x), uint8_t(y)) ? 0xFFFFFF : 0x000000;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) mismatches += pixel(GlcdView::x + 2 * x + dx, GlcdView::y + 2 * y + dy) != want;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(pixel(5, 5), 0x000000u);
  REQUIRE_FONTS();
  EXPECT_TRUE(matchesGolden("array", frame()));
}

TEST_F(DrawerArrayTest, ColourEditorStepsChannelsAndBackRestores) {
  std::string colour = "102030";
  auto* editor = new DrawerColor("Colour", &colour);
  send({10, 13, 10, 10});  // green, editing: +2
  EXPECT_EQ(colour, "102230");
  EXPECT_TRUE(editor->isEditing());
  send({13, 10, 10, 13});  // "Back" restores the text as it was
  EXPECT_EQ(colour, "102030");
  EXPECT_EQ(EventDispatcher::stack().back(), home);
  new DrawerColor("Colour", &colour);
  send({13, 11, 13, 10, 10, 10, 10, 13});  // red down one, "Save"
  EXPECT_EQ(colour, "0F2030");
  // Channels stop at their ends; every code is consumed.
  colour = "FF0000";
  auto* top = new DrawerColor("Colour", &colour);
  send({13, 10});
  EXPECT_EQ(colour, "FF0000");
  EXPECT_TRUE(top->onEvent(3));
}

TEST_F(DrawerArrayTest, FastNodeAndFloatOverlays) {
  auto* fast = new DrawerFastNodes();
  send({10, 10, 10, 10, 10, 10});
  EXPECT_NEAR(fast->getValue(), 1.0f, 1e-5);
  EXPECT_TRUE(glcd_getPixel(116, 36));  // filled to the end
  send({13});
  EXPECT_EQ(EventDispatcher::stack().back(), home);

  auto* level = new NodeFloat(folder, "lvl", "Level", 0, 10, 5, "", 0.5f, false);
  auto* on = new NodeOnOff(folder, "sw", "Switch", "ON");
  new DrawerNodeFloat(level, 40, 41, 2, "Level", on, 42, "");
  send({40, 40, 17, 3});
  EXPECT_FLOAT_EQ(level->getValue(), 5.4f);
  EXPECT_EQ(home->codes, (std::vector<int>{17, 3}));  // passed on
  send({42});
  EXPECT_EQ(on->toString(), "OFF");
  EXPECT_FALSE(glcd_getPixel(56, 40));  // the "OFF" box is clear inside
  // Idle for timeout x 5 counts (two per tick), then the next tick closes it.
  for (int i = 0; i < 5; ++i) EventDispatcher::addEvent(20);
  send({});
  EXPECT_NE(EventDispatcher::stack().back(), home);
  send({20});
  EXPECT_EQ(EventDispatcher::stack().back(), home);
}

}  // namespace
