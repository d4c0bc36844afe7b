// The signal-chain screen over the unit's own tree and chain (the application object without board
// or screens, the screens stacked as the unit stacks them), opened from the home screen: one tile
// per effect block in the chain's order, in the folder colours, dimmed while switched off.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/Varnock.h"
#include "effects/NamPlayer.h"
#include "nodes/NodeOnOff.h"
#include "tests/app/VarnockFixture.h"
#include "tests/ui/ScreenHarness.h"
#include "ui/Chain.h"
#include "ui/DrawerTempo.h"
#include "ui/DrawerTuner.h"
#include "ui/EventDispatcher.h"
#include "ui/Home.h"

namespace {

class ChainScreenTest : public ScreenHarness {
 protected:
  void SetUp() override {
    ScreenHarness::SetUp();
    Varnock::Parts parts;
    parts.board = [this]() -> VarnockBoard* {
      sources.emplace_back(new NamedSource("midi", "MIDI"));
      sources.emplace_back(new NamedSource("ctrl", "Ctrl"));
      return nullptr;
    };
    app = std::make_unique<Varnock>(System::appNode(), System::rootNode(), parts);
    auto* home = new Home(System::appNode(), nullptr, app->getPresetNode(), app->getTuner(), app->getTempo(),
                          app->getAssignNodes());
    new DrawerTempo(app->getTempo());
    new DrawerTuner(app->getTuner());
    NamPlayer* amp = app->getNamAmp();
    home->setControls(amp->getLow(), amp->getMid(), amp->getTreble(), amp->getGain());
    home->setVolumeNode(app->getVolumeNode());
    home->setLevelNode(app->getLevelNode());
    home->setTuner(app->getTuner());
  }
  void TearDown() override {
    EventDispatcher::resetForTest();
    app.reset();
    ScreenHarness::TearDown();
  }
  std::vector<lv_obj_t*> tiles() { return ofKind(lvgl::Kind::Button); }

  std::vector<std::unique_ptr<NamedSource>> sources;
  std::unique_ptr<Varnock> app;
};

TEST_F(ChainScreenTest, OneTilePerBlockInTheChainsColours) {
  REQUIRE_FONTS();
  send({12, 13});
  auto* chain = dynamic_cast<Chain*>(EventDispatcher::stack().back());
  ASSERT_NE(chain, nullptr);
  struct Block {
    const char* key;
    const char* name;
    uint32_t colour;
  } blocks[] = {
      {"gate", "Gate", 0x888844}, {"exp", "Expr", 0x88FF66}, {"comp", "Comp", 0xFFFF00},
      {"mod_pre", "Mod", 0x7777FF}, {"drive", "Drive", 0xFF6600}, {"amp", "Amp", 0xFF0000},
      {"ir", "IR", 0xFF8844},      {"eq", "Eq", 0xFFAA00},       {"mod", "Mod", 0x00FFFF},
      {"delay", "Delay", 0x00FF00}, {"reverb", "Rev", 0xFF00FF},
  };
  ASSERT_EQ(chain->getBlocks().size(), std::size(blocks));
  EXPECT_EQ(chain->getSettings(), System::rootNode()->pathToNode("root\\app\\output"));

  // A fresh unit: every block off, each channel of its colour divided by eight, too dark for black
  // names.
  std::vector<lv_obj_t*> shown = tiles();
  ASSERT_EQ(shown.size(), std::size(blocks));
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(blocks[i].key);
    EXPECT_EQ(chain->getBlocks()[i]->getName(), std::string(blocks[i].key));
    EXPECT_EQ(area(shown[i]).x1, 7 + 20 + 75 * int(i));
    EXPECT_EQ(area(shown[i]).y1, 55);
    EXPECT_EQ(bgColor(shown[i]), (blocks[i].colour >> 3) & 0x1F1F1Fu);
    EXPECT_EQ(lv_label_get_text(lv_obj_get_child(shown[i], 0)), std::string(blocks[i].name));
    EXPECT_EQ(textColor(lv_obj_get_child(shown[i], 0)), 0x777777u);
  }
  EXPECT_TRUE(matchesGolden("chain_unit", frame()));

  // Switched on with a long BROWSE: the folder's colour and a black name.
  for (int i = 0; i < 6; ++i) EventDispatcher::addEvent(10);
  EventDispatcher::addEvent(14);
  settle();
  EXPECT_TRUE(Chain::isEnabled(System::rootNode()->pathToNode("root\\app\\amp")));
  shown = tiles();
  EXPECT_EQ(area(shown[0]).x1, 7 + 20 - 5 * 50) << "the row scrolled 50 px a step";
  EXPECT_EQ(bgColor(shown[5]), 0xFF0000u);
  EXPECT_EQ(textColor(lv_obj_get_child(shown[5], 0)), 0x000000u);
  EXPECT_EQ(lv_obj_get_style_shadow_width(shown[5], LV_PART_MAIN), 1) << "the cursor";
  // The amp's quick parameters on the tiles, in its colour.
  const char* quick[] = {"Model", "Gain", "Volume", "Low"};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(textAt(7 + 78 * k, 129), quick[k]);
  EXPECT_TRUE(matchesGolden("chain_unit_amp", frame()));
}

}  // namespace
