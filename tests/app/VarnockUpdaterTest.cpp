// The update application's screen and keys, in the test process.
#include "app/VarnockUpdater.h"

#include <gtest/gtest.h>

#include "app/VarnockBsp.h"
#include "controls/Control.h"
#include "controls/SourceCtrl.h"
#include "controls/SourceMidi.h"
#include "tests/nodes/SystemFixture.h"
#include "ui/Bsp.h"
#include "ui/DrawerNode.h"
#include "ui/EventDispatcher.h"

namespace {

class Updater : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    EventDispatcher::resetForTest();
    initialize(true);
    updater = new VarnockUpdater(System::appNode(), System::rootNode());
  }
  void TearDown() override {
    VarnockBsp* bsp = updater->board();
    EventDispatcher::resetForTest();
    Control::clear();
    delete bsp->midiSource();
    delete bsp->ctrlSource();
    delete bsp;
    SystemFixture::TearDown();
  }
  VarnockUpdater* updater = nullptr;
};

TEST_F(Updater, IsTheBottomScreenWithTheBoardAndTheUpdateVersion) {
  ASSERT_EQ(EventDispatcher::stack().size(), 1u);
  EXPECT_EQ(EventDispatcher::stack()[0], updater);
  EXPECT_EQ(Board::board, updater->board());
  EXPECT_EQ(System::rootNode()->pathToNode("root\\sys\\_ver")->toString(), "Update Mode");
  EXPECT_NE(System::rootNode()->pathToNode("root\\sys\\_upd"), nullptr);
  ASSERT_EQ(runner.calls().size(), 4u) << "gpioget, then the board's three";
  EXPECT_EQ(runner.calls()[1].command, "gpioset 0 26=0");
}

TEST_F(Updater, BrowseOpensTheSystemMenuOnlyFromTheScreenItself) {
  for (int code : {10, 11, 12, 14, 15, 16, 3, 20, 43}) EXPECT_FALSE(updater->onEvent(code)) << code;
  EXPECT_EQ(EventDispatcher::elements(), 1u);

  EXPECT_TRUE(updater->onEvent(13));
  ASSERT_EQ(EventDispatcher::elements(), 2u);
  auto* menu = dynamic_cast<DrawerNode*>(EventDispatcher::stack().back());
  ASSERT_NE(menu, nullptr);
  // With the menu on top a BROWSE that still reaches this screen opens nothing more.
  EXPECT_TRUE(updater->onEvent(13));
  EXPECT_EQ(EventDispatcher::elements(), 2u);
}

}  // namespace
