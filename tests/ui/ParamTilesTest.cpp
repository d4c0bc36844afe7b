// The parameter tiles: the colour that tells whether a parameter's block is on, and the tile of
// each node type read back from the objects it leaves on the screen.
#include <gtest/gtest.h>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "tests/ui/ScreenTest.h"
#include "ui/MainColor.h"
#include "ui/ParamTiles.h"

namespace {

class ParamTilesTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    root = new NodeItem(nullptr, "root", "", "", "system");
    block = new NodeItem(root, "dly", "Delay", "", "hfolder");
    onOff = new NodeOnOff(block, "Enable", "ON");
    time = new NodeFloat(block, "time", "Time", 0, 100, 25, "ms", 0.5f, false);
    mix = new NodeFloat(block, "mix", "Mix", 0, 100, 100, "%", 0.5f, true);
    mode = new NodeEnum(block, "mode", "Mode", {"Tape", "Digital"}, "Digital");
    sub = new NodeItem(block, "mod", "Modulation", "", "vfolder");
    depth = new NodeFloat(sub, "depth", "Depth", 0, 1, 0.5f, "", 0.5f, false);
    list = new NodeList(root, "irs", "IRs", "wav_48000", 16, 3);
    list->setElementAt(0, "Room", nullptr);
    ir = new NodeParList(block, "ir", "Impulse", "Room", list);
    text = new NodeItem(block, "alias", "Alias", "x", "string");
  }
  void TearDown() override {
    for (Node* n : {static_cast<Node*>(text), static_cast<Node*>(ir), static_cast<Node*>(list),
                    static_cast<Node*>(depth), static_cast<Node*>(sub), static_cast<Node*>(mode),
                    static_cast<Node*>(mix), static_cast<Node*>(time), static_cast<Node*>(onOff),
                    static_cast<Node*>(block), root})
      delete n;
    ScreenTest::TearDown();
  }
  // Draws one tile at x 78 on a clean screen.
  void tile(Node* node, int colour, const char* name = nullptr, const char* value = nullptr) {
    lv_obj_clean(lv_screen_active());
    create_param_slider(lv_screen_active(), 78, node, colour, name, value);
  }

  Node* root = nullptr;
  NodeItem *block = nullptr, *sub = nullptr, *text = nullptr;
  NodeOnOff* onOff = nullptr;
  NodeFloat *time = nullptr, *mix = nullptr, *depth = nullptr;
  NodeEnum* mode = nullptr;
  NodeList* list = nullptr;
  NodeParList* ir = nullptr;
};

TEST_F(ParamTilesTest, ColourFollowsTheBlockStyleAndItsSwitch) {
  struct Case {
    int style;
    const char* state;
    int colour;
  } cases[] = {
      {0, "ON", 0xFFFFFF}, {0, "OFF", 0x7F7F7F}, {0x3399FF, "ON", 0x3399FF}, {0x3399FF, "OFF", 0x33197F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    block->setStyleColor(c.style);
    onOff->setValue(c.state);
    EXPECT_EQ(get_param_color(time), c.colour);
  }
  // A parent whose first child is no switch, and no node at all, count as on.
  EXPECT_EQ(get_param_color(depth), 0xFFFFFF);
  EXPECT_EQ(get_param_color(nullptr), 0xFFFFFF);
}

TEST_F(ParamTilesTest, EachNodeTypeDrawsItsTile) {
  tile(time, 0x3399FF);
  lv_obj_t* bar = at(lvgl::Kind::Bar, 85, 146);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(lv_obj_get_width(bar), 72);
  EXPECT_EQ(lv_obj_get_height(bar), 17);
  EXPECT_EQ(lv_bar_get_value(bar), 25);
  EXPECT_EQ(bgColor(bar, LV_PART_INDICATOR), 0x3399FFu);
  EXPECT_EQ(lv_obj_get_style_border_side(bar, LV_PART_MAIN), LV_BORDER_SIDE_FULL);
  EXPECT_TRUE(lv_obj_get_style_border_post(bar, LV_PART_MAIN));
  EXPECT_EQ(texts(), std::vector<std::string>{"Time"});
  lv_obj_t* name = at(lvgl::Kind::Label, 85, 129);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(lv_obj_get_width(name), 72);
  EXPECT_EQ(lv_obj_get_style_text_align(name, LV_PART_MAIN), LV_TEXT_ALIGN_CENTER);

  // An inverted float at the top of its range shows an empty bar.
  tile(mix, 0xFFFFFF);
  EXPECT_EQ(lv_bar_get_value(at(lvgl::Kind::Bar, 85, 146)), 0);

  // Choices show a top line with their value under it.
  for (Node* choice : {static_cast<Node*>(mode), static_cast<Node*>(ir)}) {
    tile(choice, 0xFFFFFF);
    bar = at(lvgl::Kind::Bar, 85, 146);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(lv_bar_get_value(bar), 0);
    EXPECT_EQ(lv_obj_get_style_border_side(bar, LV_PART_MAIN), LV_BORDER_SIDE_TOP);
    EXPECT_EQ(textAt(84, 148), choice->toString());
    EXPECT_EQ(lv_obj_get_width(at(lvgl::Kind::Label, 84, 148)), 74);
  }

  // Other types show only their name.
  tile(text, 0xFFFFFF);
  EXPECT_TRUE(ofKind(lvgl::Kind::Bar).empty());
  EXPECT_EQ(texts(), std::vector<std::string>{"Alias"});

  // Without a node: both texts give a fixed tile, one missing gives nothing.
  tile(nullptr, 0x00FF00, "Level", "-6 dB");
  EXPECT_EQ(texts(), (std::vector<std::string>{"-6 dB", "Level"}));
  EXPECT_EQ(lv_obj_get_style_border_side(at(lvgl::Kind::Bar, 85, 146), LV_PART_MAIN), LV_BORDER_SIDE_TOP);
  tile(nullptr, 0x00FF00, "Level", nullptr);
  EXPECT_TRUE(objects().empty());
}

TEST_F(ParamTilesTest, SwitchedOffParentAndGrandparentEachHalveTheColour) {
  onOff->setValue("OFF");
  tile(time, 0xFFFFFF);
  EXPECT_EQ(bgColor(at(lvgl::Kind::Bar, 85, 146), LV_PART_INDICATOR), 0x7F7F7Fu);
  // depth's parent has no switch, its grandparent is off.
  tile(depth, 0xFFFFFF);
  EXPECT_EQ(bgColor(at(lvgl::Kind::Bar, 85, 146), LV_PART_INDICATOR), 0x7F7F7Fu);
  onOff->setValue("ON");
  tile(depth, 0xFFFFFF);
  EXPECT_EQ(bgColor(at(lvgl::Kind::Bar, 85, 146), LV_PART_INDICATOR), 0xFFFFFFu);
}

TEST_F(ParamTilesTest, FourTilesLookRight) {
  REQUIRE_FONTS();
  block->setStyleColor(0x3399FF);
  lv_obj_t* screen = lv_screen_active();
  Node* nodes[] = {time, mode, ir, nullptr};
  for (int k = 0; k < 4; ++k) create_param_slider(screen, 78 * k, nodes[k], get_param_color(time), "Level", "-6 dB");
  EXPECT_TRUE(matchesGolden("tiles", frame()));
}

TEST(MainColour, KeepsTheColourOfWhatTheCompilePassStores) {
  set_main_color(0xFF8000);
  EXPECT_EQ(get_main_color(), 0xFF8000);
  set_main_color(0x7F123456);
  EXPECT_EQ(get_main_color(), 0x123456);
}

}  // namespace
