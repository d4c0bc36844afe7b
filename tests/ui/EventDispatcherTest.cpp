// The screen stack and the event queue: who draws, who sees a code, how long one dispatch runs,
// and which screen a code 2 closes.
#include "ui/EventDispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/ScreenStackFixture.h"

namespace {

using uitest::Log;
using uitest::Screen;
using uitest::ScreenStack;
using Strings = std::vector<std::string>;

TEST_F(ScreenStack, RedrawGoesTopDownUntilAScreenCoversTheRest) {
  new Screen("home", log, true);
  new Screen("menu", log, true);
  new Screen("overlay", log, false);
  EventDispatcher::addEvent(EventCode::redraw);
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(log, (Strings{"overlay draw", "menu draw"}));
}

TEST_F(ScreenStack, CodesAreOfferedTopDownUntilOneConsumes) {
  new Screen("home", log, true, true);
  auto* overlay = new Screen("overlay", log);
  EventDispatcher::addEvent(10);
  EventDispatcher::dispatch();
  EXPECT_EQ(log, (Strings{"overlay 10", "home 10"})) << "an overlay that passes lets the code through";

  log.clear();
  overlay->handler = [](int) { return true; };
  EventDispatcher::addEvent(11);
  EventDispatcher::dispatch();
  EXPECT_EQ(log, (Strings{"overlay 11"}));
}

TEST_F(ScreenStack, TheTickIsBroadcastWhereItIsDispatched) {
  new Screen("home", log);
  EventDispatcher::addEvent(EventCode::tick);
  EXPECT_TRUE(log.empty()) << "queueing walks no screen";
  EventDispatcher::dispatch();
  EXPECT_EQ(log, (Strings{"home bc 20", "home 20"}));
}

TEST_F(ScreenStack, AFloodIsHandled129CodesPerCall) {
  // The clock stands still, so only the count ends a call, however slowly the codes are handled.
  FakeClock clock;
  auto* home = new Screen("home", log);
  int handled = 0;
  home->handler = [&](int) { return ++handled, true; };
  for (int i = 0; i < 200; ++i) EventDispatcher::addEvent(10);

  testing::internal::CaptureStdout();
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (Event): Max event per loop = 129\n");
  EXPECT_EQ(handled, 129);

  testing::internal::CaptureStdout();
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(handled, 200);
}

TEST_F(ScreenStack, OneCallStopsAfterAbout10Milliseconds) {
  FakeClock clock;
  auto* home = new Screen("home", log);
  int handled = 0;
  // Each code takes 3 ms: the fourth starts at 9 ms, within the limit, and the call ends after it.
  home->handler = [&](int) {
    clock.set(clock.get() + 3000);
    return ++handled, true;
  };
  for (int i = 0; i < 10; ++i) EventDispatcher::addEvent(10);
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(handled, 4);
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(handled, 8);
}

TEST_F(ScreenStack, ACloseEndsTheCallAndLeavesLaterCodesQueued) {
  new Screen("home", log, false, true);
  new Screen("menu", log);
  EventDispatcher::addEvent(EventCode::close);
  EventDispatcher::addEvent(10);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(log, (Strings{"menu deleted"}));
  EXPECT_EQ(EventDispatcher::dispatch(), 1);
  EXPECT_EQ(log, (Strings{"menu deleted", "home 10"}));

  // Nothing left to close: ignored.
  EventDispatcher::resetForTest();
  log.clear();
  EventDispatcher::addEvent(EventCode::close);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(ScreenStack, AScreenClosesItselfEvenWhenAnotherOpenedAboveIt) {
  new Screen("home", log);
  auto* popup = new Screen("popup", log);
  // The pop-up asks to close; before its code is handled, a BROWSE press opens a menu above it.
  EventDispatcher::closeScreen(popup);
  auto* menu = new Screen("menu", log);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(log, (Strings{"popup deleted"}));
  EXPECT_TRUE(EventDispatcher::hasFocus(menu));

  // A request from a screen that is gone closes nothing: the menu stays.
  auto* twice = new Screen("twice", log);
  EventDispatcher::closeScreen(twice);
  EventDispatcher::closeScreen(twice);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(log, (Strings{"popup deleted", "twice deleted"}));
  EXPECT_TRUE(EventDispatcher::hasFocus(menu));
  EXPECT_EQ(EventDispatcher::elements(), 2u);

  // A plain code 2 queued before a screen's request closes the top and leaves the request alone.
  auto* notice = new Screen("notice", log);
  auto* top = new Screen("top", log);
  EventDispatcher::addEvent(EventCode::close);
  EventDispatcher::closeScreen(notice);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(EventDispatcher::dispatch(), 0);
  EXPECT_EQ(log, (Strings{"popup deleted", "twice deleted", "top deleted", "notice deleted"}));
  EXPECT_TRUE(EventDispatcher::hasFocus(menu));
  (void)top;
}

TEST_F(ScreenStack, AScreenStandsOnceAndTheTopHasTheFocus) {
  auto* home = new Screen("home", log);
  EventDispatcher::addListener(home);
  EventDispatcher::addListener(nullptr);
  EXPECT_EQ(EventDispatcher::elements(), 1u);
  EXPECT_TRUE(EventDispatcher::hasFocus(home));

  auto* menu = new Screen("menu", log);
  EXPECT_FALSE(EventDispatcher::hasFocus(home));
  EventDispatcher::removeListener(menu);
  EXPECT_TRUE(EventDispatcher::hasFocus(home));

  EXPECT_EQ(log, (Strings{"menu deleted"}));
  EventDispatcher::removeListener(nullptr);
  EXPECT_EQ(EventDispatcher::elements(), 1u);
}

}  // namespace
