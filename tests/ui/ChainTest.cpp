// The signal-chain screen opened from the home screen over HomeFixture's tree (with a few more
// blocks so that the row scrolls): the block tiles, the cursor and the row's scrolling, switching
// and opening blocks, the setup and preset screens, the assignment slots and the encoders.
#include <gtest/gtest.h>

#include "tests/ui/HomeFixture.h"
#include "ui/Chain.h"
#include "ui/DrawerList.h"
#include "ui/DrawerNode.h"
#include "ui/DrawerSetup.h"
#include "ui/lvgl/lv_widgets_private.h"

namespace {

class ChainTest : public HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    Node* app = System::appNode();
    // Blocks after the output folder still count; a folder without a switch is the settings.
    comp = folder(app, "comp", "Comp", 0xFFFF00, "ON");
    new NodeFloat(comp, "ratio", "Ratio", 1, 20, 4, "", 0.5f, false, 1);
    folder(app, "mod", "Mod", 0x00FFFF, "ON");
    folder(app, "reverb", "Rev", 0xFF00FF, "OFF");
    folder(app, "dark", "Dark", 0x101010, "ON");
    preset->setValue("Clean");  // the new blocks' values are not edits
    send({12, 13});
    chain = dynamic_cast<Chain*>(top());
    ASSERT_NE(chain, nullptr);
  }
  Listener* top() { return EventDispatcher::stack().back(); }
  // The block tile i (a button in the row), by its place on the display.
  lv_obj_t* tile(int i) {
    std::vector<lv_obj_t*> tiles = ofKind(lvgl::Kind::Button);
    return size_t(i) < tiles.size() ? tiles[size_t(i)] : nullptr;
  }
  uint32_t tileColour(int i) { return bgColor(tile(i)); }
  uint32_t tileTextColour(int i, int label) {
    return textColor(lv_obj_get_child(tile(i), label));
  }
  std::string tileText(int i, int label) { return lv_label_get_text(lv_obj_get_child(tile(i), label)); }
  bool selected(int i) { return lv_obj_get_style_shadow_width(tile(i), LV_PART_MAIN) == 1; }

  NodeItem* comp = nullptr;
  Chain* chain = nullptr;
};

TEST_F(ChainTest, TilesOfTheBlocksInTheirColours) {
  REQUIRE_FONTS();
  // gate, amp, delay, comp, mod, reverb, dark: the output folder has no switch.
  ASSERT_EQ(chain->getBlocks().size(), 7u);
  EXPECT_EQ(chain->getSettings(), output);
  EXPECT_EQ(chain->getCursor(), -1);
  lv_obj_t* name = label("Clean");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(lv_obj_get_width(name), 304);
  EXPECT_EQ(textColor(name), 0xFFFFFFu);

  struct Tile {
    const char* name;
    uint32_t colour, nameColour;
  } tiles[] = {
      {"Gate", 0x888844, 0x000000}, {"Amp", 0xFF0000, 0x000000},
      {"Delay", 0x001F00, 0x777777},  // switched off: each channel / 8, too dark for black text
      {"Comp", 0xFFFF00, 0x000000}, {"Mod", 0x00FFFF, 0x000000},
      {"Rev", 0x1F001F, 0x777777},    {"Dark", 0x101010, 0x777777},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(tiles[i].name);
    ASSERT_NE(tile(i), nullptr);
    EXPECT_EQ(area(tile(i)).x1, 7 + 20 + 75 * i);
    EXPECT_EQ(area(tile(i)).y1, 35 + 20);
    EXPECT_EQ(lv_obj_get_width(tile(i)), 55);
    EXPECT_EQ(tileColour(i), tiles[i].colour);
    EXPECT_EQ(tileText(i, 0), tiles[i].name);
    EXPECT_EQ(tileTextColour(i, 0), tiles[i].nameColour);
    EXPECT_EQ(tileText(i, 1), "");
    EXPECT_FALSE(selected(i));
  }
  // The preset position's tiles.
  EXPECT_EQ(textAt(7, 129), "Preset");
  EXPECT_EQ(textAt(6, 148), "01A");
  EXPECT_EQ(textAt(85, 129), "List");
  EXPECT_EQ(textAt(84, 148), "Edit...");
  EXPECT_EQ(textAt(163, 129), "Level");
  EXPECT_EQ(textAt(241, 129), "Volume");
  EXPECT_TRUE(matchesGolden("chain_preset", frame()));
}

TEST_F(ChainTest, TheCursorWalksTheBlocksAndScrollsTheRow) {
  REQUIRE_FONTS();
  send({10});
  EXPECT_EQ(chain->getCursor(), 0);
  EXPECT_TRUE(selected(0));
  EXPECT_EQ(textColor(label("Clean")), 0x777777u);
  EXPECT_EQ(textAt(7, 129), "Threshold") << "the block's quick parameters";
  EXPECT_EQ(area(tile(0)).x1, 7 + 20);

  send({10, 10});
  EXPECT_TRUE(selected(2));
  EXPECT_EQ(area(tile(0)).x1, 7 + 20 - 100) << "50 px a step";
  EXPECT_EQ(textAt(7, 129), "Mix");
  EXPECT_EQ(textAt(85, 129), "Feedback");
  EXPECT_EQ(textAt(163, 129), "Spread");
  EXPECT_EQ(bgColor(at(lvgl::Kind::Bar, 7, 146), LV_PART_INDICATOR), 0x007F00u);
  EXPECT_TRUE(matchesGolden("chain_block", frame()));

  for (int i = 0; i < 8; ++i) EventDispatcher::addEvent(10);
  settle();
  EXPECT_EQ(chain->getCursor(), 6) << "stops on the last block";
  for (int i = 0; i < 9; ++i) EventDispatcher::addEvent(11);
  settle();
  EXPECT_EQ(chain->getCursor(), -1);
  EXPECT_EQ(area(tile(0)).x1, 7 + 20);
  EXPECT_EQ(textColor(label("Clean")), 0xFFFFFFu);
}

TEST_F(ChainTest, BrowseOpensMenusAndALongBrowseSwitchesTheBlock) {
  REQUIRE_FONTS();
  send({10, 10, 10, 14});
  EXPECT_TRUE(Chain::isEnabled(delay));
  EXPECT_EQ(tileColour(2), 0x00FF00u);
  send({14});
  EXPECT_FALSE(Chain::isEnabled(delay));

  send({13});
  ASSERT_NE(dynamic_cast<DrawerNode*>(top()), nullptr);
  EXPECT_EQ(textAt(7, 6), "Delay");
  send({43});
  ASSERT_EQ(top(), chain);

  for (int i = 0; i < 3; ++i) EventDispatcher::addEvent(11);
  settle();
  ASSERT_EQ(chain->getCursor(), -1);
  send({13});
  ASSERT_NE(dynamic_cast<DrawerNode*>(top()), nullptr);
  EXPECT_EQ(textAt(7, 6), "Master") << "the settings folder";
  send({43});
  send({14});
  ASSERT_NE(dynamic_cast<DrawerSetup*>(top()), nullptr);
  send({43});
  send({243});
  ASSERT_NE(dynamic_cast<DrawerList*>(top()), nullptr);
  send({43});
  ASSERT_EQ(top(), chain);

  // The second encoder's button closes; so does the idle code, which goes on down.
  send({43});
  EXPECT_EQ(EventDispatcher::elements(), 3u);
  send({12, 13, 3});
  EXPECT_EQ(EventDispatcher::elements(), 3u);
}

// BROWSE worked on the signal-chain screen, then the way back to the home screen.
struct BrowseOnChain {
  const char* name;
  std::vector<int> codes;
};

class ChainBrowse : public ChainTest, public ::testing::WithParamInterface<BrowseOnChain> {};

TEST_P(ChainBrowse, LeavesTheHomeScreensMainEncoderOnTheVolume) {
  for (int code : GetParam().codes) {
    send({code});
    if (code == 12) {
      EXPECT_EQ(home->getArmState(), 0) << "a press above the home screen stays there";
    }
  }
  ASSERT_EQ(EventDispatcher::elements(), 3u) << "home on top";
  EXPECT_EQ(home->getArmState(), 0);

  send({10});
  EXPECT_GT(volume->getValue(), 50.0f);
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_EQ(home->getOverlayTime(), Home::kOverlayTicks);

  // BROWSE held on the home screen itself still steps, and its release opens nothing.
  send({12, 10, 13});
  EXPECT_EQ(preset->getValue(), "Crunch");
  EXPECT_EQ(EventDispatcher::elements(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    WaysBack, ChainBrowse,
    ::testing::Values(BrowseOnChain{"MenuThenButtonTwo", {12, 13, 43, 43}},  // the settings folder's menu
                      BrowseOnChain{"MenuThenIdle", {12, 13, 3}},
                      BrowseOnChain{"BlockMenuThenButtonTwo", {10, 12, 13, 43, 43}},
                      BrowseOnChain{"SetupMenuThenButtonTwo", {12, 14, 15, 12, 13, 43, 43, 43}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, EncoderButtonsBindTheBlockToOneSlot) {
  REQUIRE_FONTS();
  send({10, 10, 10, 44});
  EXPECT_EQ(assigns[0]->getValue(), "root\\\\app\\\\delay") << "a valid JSON text in a node line";
  EXPECT_EQ(tileText(2, 1), "1");
  EXPECT_EQ(tileTextColour(2, 1), 0xFFFFFFu) << "on a dark tile";
  send({244});
  EXPECT_EQ(assigns[0]->getValue(), "") << "a block holds one slot";
  EXPECT_EQ(assigns[1]->getValue(), "root\\\\app\\\\delay");
  EXPECT_EQ(tileText(2, 1), "2");

  // A slot written in the single form is recognised, and replaced when the block moves on.
  assigns[3]->setValue("root\\app\\amp");
  send({11});
  EXPECT_EQ(tileText(1, 1), "4");
  send({344});
  EXPECT_EQ(assigns[3]->getValue(), "");
  EXPECT_EQ(assigns[2]->getValue(), "root\\\\app\\\\amp");
  EXPECT_EQ(tileText(1, 1), "3");
  EXPECT_EQ(tileText(1, 1), "3");
  EXPECT_EQ(tileTextColour(1, 1), 0x000000u);
  send({444});
  EXPECT_EQ(assigns[3]->getValue(), "root\\\\app\\\\amp");

  // At the preset position the buttons bind nothing.
  send({11, 11, 44});
  EXPECT_EQ(assigns[0]->getValue(), "");
}

TEST_F(ChainTest, EncodersEditPresetLevelVolumeOrTheBlocksQuickParameters) {
  send({40});
  EXPECT_EQ(preset->getValue(), "Crunch");
  send({41, 240});
  EXPECT_EQ(preset->getValue(), "Clean") << "the third encoder does nothing here";
  send({340, 440, 441, 441});
  EXPECT_EQ(level->toString(), "0.8 dB");
  EXPECT_FLOAT_EQ(volume->getValue(), 48.0f);
  // The level is part of the preset: stepping now asks first.
  answerWhenShown("Discard changes?", button(0));
  send({40});
  EXPECT_EQ(asked, (std::vector<std::string>{"Discard changes?"}));
  EXPECT_EQ(preset->getValue(), "Clean");

  send({10, 10, 10});  // delay: mix, feedback, spread
  send({40, 240, 341, 440});
  EXPECT_EQ(mix->toString(), "32 %");
  EXPECT_EQ(feedback->toString(), "42 %");
  EXPECT_EQ(spread->toString(), "0 %");
  EXPECT_EQ(level->toString(), "0.8 dB") << "level and volume stay";
  EXPECT_FLOAT_EQ(volume->getValue(), 48.0f);
}

}  // namespace
