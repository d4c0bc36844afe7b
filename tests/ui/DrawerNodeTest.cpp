// The node menu and the setup menu driven through the system loop over a folder of every node
// type: rows, the scroll bar, in-place editing and reset, the keyboard for texts, actions with and
// without a question, the list and array screens, and the setup menu's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "nodes/NodeAction.h"
#include "nodes/NodeArray.h"
#include "nodes/NodeColor.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePassword.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "porting/JsonText.h"
#include "tests/ui/ScreenSink.h"
#include "tests/ui/ScreenTest.h"
#include "ui/DrawerArray.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerList.h"
#include "ui/DrawerNode.h"
#include "ui/DrawerPopup.h"
#include "ui/DrawerSetup.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/lvgl/lv_symbol_def.h"

namespace {

std::atomic<int> runs{0};
void countRun(void*) { ++runs; }

class DrawerNodeTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    startSystem();
    Node* root = System::rootNode();
    settings = new NodeItem(root, "settings", "Settings", "", "sfolder");
    new NodeOnOff(settings, "flag", "Flag", "ON");
    usb = new NodeItem(root, "usb", "USB", "", "sfolder");
    new NodeOnOff(usb, "mode", "Mode", "ON");
    new NodeItem(root, "empty", "Empty", "", "sfolder");  // no children: not listed
    presets = new NodeList(root, "presets", "Presets", "pst_pst", 1024, 6);
    presets->setElementAt(0, "Clean", nullptr);

    delay = new NodeItem(System::appNode(), "delay", "Delay", "", "hfolder");
    onOff = new NodeOnOff(delay, "Enable", "ON");
    time = new NodeFloat(delay, "time", "Time", 0, 1000, 350, "ms", 0.5f, false, 0);
    fdbk = new NodeFloat(delay, "fdbk", "Feedback", 0, 100, 40, "%", 0.5f, false, 0);
    colour = new NodeColor(delay, "color", "Colour", "00ff80");
    mod = new NodeItem(delay, "mod", "Modulation", "", "vfolder");
    new NodeFloat(mod, "rate", "Rate", 0, 10, 1, "Hz", 0.5f, false);
    hidden = new NodeFloat(delay, "hide", "Hidden", 0, 1, 0, "", 0.5f, false);
    hidden->setStyleVisible(false);
    name = new NodeItem(delay, "alias", "Name", "Echo", "string");
    go = new NodeAction(delay, "go", "Go", "smp", countRun, nullptr);
    clear = new NodeAction(delay, "clr", "Clear", "smp_cfm", countRun, nullptr);
    preset = new NodePreset(delay, "preset", "Preset", "Clean", presets);
    curve = new NodeArray(delay, "curve", "Curve", 8, 0, 250, "", 0, NodeArray::EncB2D0);
    runs = 0;
    home = new ScreenSink();
  }
  void TearDown() override {
    // Queued actions must have run before their nodes go.
    waitFor([this] { return go->getValue() == "idle" && clear->getValue() == "idle"; });
    ScreenTest::TearDown();
  }
  // Rows of the visible children: "Enable", "Time", "Feedback", "Colour", "Modulation", "Name",
  // "Go", "Clear", "Preset", "Curve", then Back.
  void turn(int n) {
    for (int k = 0; k < (n < 0 ? -n : n); ++k) EventDispatcher::addEvent(n < 0 ? 11 : 10);
  }
  Listener* top() const { return EventDispatcher::stack().back(); }
  // Actions run on their own task, which looks for queued ones every 50 ms; a busy machine may
  // keep it waiting much longer.
  static bool waitFor(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !done() && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  NodeItem *settings = nullptr, *usb = nullptr, *delay = nullptr, *mod = nullptr, *name = nullptr;
  NodeOnOff* onOff = nullptr;
  NodeFloat *time = nullptr, *fdbk = nullptr, *hidden = nullptr;
  NodeColor* colour = nullptr;
  NodeAction *go = nullptr, *clear = nullptr;
  NodeList* presets = nullptr;
  NodePreset* preset = nullptr;
  NodeArray* curve = nullptr;
  ScreenSink* home = nullptr;
};

TEST_F(DrawerNodeTest, RowsValuesAndTheScrollBar) {
  auto* menu = new DrawerNode(delay);
  EXPECT_EQ(menu->itemCount(), 11);  // ten visible children and Back
  send({10});
  EXPECT_EQ(textAt(7, 6), "Delay");
  lv_obj_t* title = label("Delay");
  EXPECT_EQ(lv_obj_get_width(title), 296);
  EXPECT_EQ(lv_obj_get_height(title), 29);
  // Names at (8, 40 + 25 r), 240 x 20, black on the selected row.
  const char* names[] = {"Enable", "Time", "Feedback", "Colour", "Modulation"};
  for (int r = 0; r < 5; ++r) {
    lv_obj_t* n = at(lvgl::Kind::Label, 8, 40 + 25 * r);
    ASSERT_NE(n, nullptr) << r;
    EXPECT_STREQ(lv_label_get_text(n), names[r]);
    EXPECT_EQ(lv_obj_get_width(n), 240);
    EXPECT_EQ(lv_obj_get_style_text_font(n, LV_PART_MAIN), &lv_font_montserrat_20);
    EXPECT_EQ(lv_label_get_long_mode(n), LV_LABEL_LONG_DOT);  // a long name ends in dots
    EXPECT_EQ(textColor(n), r == 1 ? 0x000000u : 0xFFFFFFu);
    lv_obj_t* box = at(lvgl::Kind::Label, 7, 39 + 25 * r);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(lv_obj_get_width(box), 292);  // room for the scroll bar
    EXPECT_EQ(bgOpa(box), r == 1 ? LV_OPA_COVER : LV_OPA_TRANSP);
  }
  // Values on the right, right aligned, 292 - 133 wide.
  lv_obj_t* value = label("350 ms");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(area(value).x1, 140);
  EXPECT_EQ(lv_obj_get_width(value), 159);
  EXPECT_EQ(lv_obj_get_style_text_align(value, LV_PART_MAIN), LV_TEXT_ALIGN_RIGHT);
  EXPECT_EQ(textColor(value), 0x000000u);
  EXPECT_NE(label("ON"), nullptr);
  // A folder shows an arrow made of two symbols.
  lv_obj_t* minus = label(LV_SYMBOL_MINUS);
  lv_obj_t* arrow = label(LV_SYMBOL_RIGHT);
  ASSERT_TRUE(minus && arrow);
  EXPECT_EQ(area(minus).y1, 140);
  EXPECT_EQ(lv_obj_get_width(minus), 292 - 136);
  EXPECT_EQ(lv_obj_get_width(arrow), 292 - 133);
  // A colour shows a hue slider whose knob is the colour.
  lv_obj_t* hue = at(lvgl::Kind::Slider, 199, 46 + 75);
  ASSERT_NE(hue, nullptr);
  EXPECT_EQ(lv_obj_get_width(hue), 90);
  EXPECT_EQ(lv_obj_get_height(hue), 10);
  EXPECT_EQ(lv_slider_get_value(hue), int(colour->getHue() * 0.2777778f));
  EXPECT_EQ(bgColor(hue, LV_PART_KNOB), 0x00FF80u);
  EXPECT_EQ(bgOpa(hue, LV_PART_INDICATOR), LV_OPA_TRANSP);
  // The scroll bar: 11 rows, the first five shown.
  lv_obj_t* bar = at(lvgl::Kind::Bar, 305, 39);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(lv_obj_get_width(bar), 8);
  EXPECT_EQ(lv_obj_get_height(bar), 125);
  EXPECT_EQ(lv_bar_get_mode(bar), LV_BAR_MODE_RANGE);
  EXPECT_EQ(lv_bar_get_max_value(bar), 11);
  EXPECT_EQ(lv_bar_get_value(bar), 11);
  EXPECT_EQ(lv_bar_get_start_value(bar), 6);
  REQUIRE_FONTS();
  EXPECT_TRUE(matchesGolden("menu", frame()));
}

TEST_F(DrawerNodeTest, ScrollsOneRowAtATimeAndEndsOnBack) {
  auto* menu = new DrawerNode(delay);
  turn(5);
  send({});
  EXPECT_EQ(menu->getSelected(), 5);
  EXPECT_EQ(menu->getTop(), 1);
  EXPECT_EQ(textAt(8, 40), "Time");
  EXPECT_EQ(textAt(8, 140), "Name");
  turn(20);
  send({});
  EXPECT_EQ(menu->getSelected(), 10);
  EXPECT_EQ(textAt(8, 140), "Back");
  EXPECT_EQ(lv_bar_get_value(at(lvgl::Kind::Bar, 305, 39)), 11 - 6);
  turn(-20);
  send({});
  EXPECT_EQ(menu->getSelected(), 0);
  EXPECT_EQ(menu->getTop(), 0);
  turn(10);
  send({13});  // Back
  EXPECT_EQ(top(), home);
}

TEST_F(DrawerNodeTest, FloatsAreEditedInPlaceAndALongPressResetsThem) {
  auto* menu = new DrawerNode(delay);
  send({10, 13});
  EXPECT_EQ(menu->getEdited(), time);
  send({10, 10});
  EXPECT_FLOAT_EQ(time->getValue(), 390);
  // The edited value sits in a white box at the row's right edge; the name turns white.
  lv_obj_t* value = label("390 ms");
  ASSERT_NE(value, nullptr);
  lv_area_t a = area(value);
  EXPECT_EQ(a.x2, 298);
  EXPECT_EQ(a.y1, 39 + 25);
  EXPECT_EQ(a.y2 - a.y1 + 1, 25);
  EXPECT_EQ(bgColor(value), 0xFFFFFFu);
  EXPECT_EQ(bgOpa(value), LV_OPA_COVER);
  EXPECT_EQ(textColor(value), 0x000000u);
  EXPECT_EQ(textColor(label("Time")), 0xFFFFFFu);
  EXPECT_EQ(at(lvgl::Kind::Label, 7, 64), nullptr);  // no row box
  if (lv_font_files_found()) {
    EXPECT_TRUE(matchesGolden("menu_edit", frame()));
  }
  send({14});
  EXPECT_FLOAT_EQ(time->getValue(), 350);
  EXPECT_EQ(menu->getEdited(), nullptr);
  // Editing ends with BROWSE too, keeping the value; the encoder then moves the selection.
  send({13, 11, 13, 10});
  EXPECT_FLOAT_EQ(time->getValue(), 330);
  EXPECT_EQ(menu->getSelected(), 2);
}

TEST_F(DrawerNodeTest, SwitchesEnumsAndColoursStepWithTheEncoder) {
  new DrawerNode(delay);
  send({13, 11, 13});
  EXPECT_EQ(onOff->toString(), "OFF");
  float hue = colour->getHue();
  send({10, 10, 10, 13, 10});
  EXPECT_NEAR(colour->getHue(), hue + 5, 1);
  // The colour being edited sits on a white box under its slider.
  lv_obj_t* box = at(lvgl::Kind::Label, 189, 39 + 75);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(lv_obj_get_width(box), 110);
  EXPECT_EQ(bgColor(box), 0xFFFFFFu);
  if (lv_font_files_found()) {
    EXPECT_TRUE(matchesGolden("menu_colour_edit", frame()));
  }
  send({14});  // a long press ends editing without resetting a colour
  EXPECT_NEAR(colour->getHue(), hue + 5, 1);
}

TEST_F(DrawerNodeTest, TextsAreTypedOnTheKeyboardWithTheStoredTextLimit) {
  new DrawerNode(delay);
  std::string keyboardTitle, keyboardText;
  // Answers the keyboard once it shows: backspace, then OK.
  onRefresh = [&] {
    auto* kb = dynamic_cast<DrawerKeyboard*>(shownOnTop());
    if (!kb || !keyboardTitle.empty()) return;
    keyboardTitle = textAt(7, 6);
    keyboardText = kb->getText();
    turn(11);
    EventDispatcher::addEvent(13);
    turn(12);
    EventDispatcher::addEvent(13);
  };
  turn(5);
  send({13});
  EXPECT_EQ(keyboardTitle, "Name");
  EXPECT_EQ(keyboardText, "Echo");
  EXPECT_EQ(name->getValue(), "Ech");
  EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));

  // A text one byte short of what the store keeps takes one more character, no second one.
  const size_t most = Storage::maxTextLength;
  name->setValue(std::string(most - 1, 'x'));
  keyboardTitle.clear();
  onRefresh = [&] {
    if (!dynamic_cast<DrawerKeyboard*>(shownOnTop()) || !keyboardTitle.empty()) return;
    keyboardTitle = "seen";
    turn(1);  // "a", twice
    EventDispatcher::addEvent(13);
    EventDispatcher::addEvent(13);
    turn(22);  // OK
    EventDispatcher::addEvent(13);
  };
  send({13});
  EXPECT_EQ(name->getValue(), std::string(most - 1, 'x') + "a");
}

// A password's keyboard starts empty (its value is never shown), so only OK may write it: backing
// out by button 2 or the close key leaves it, and any other text, as it was and unannounced; OK
// writes what was typed, an empty text too. The title names the folder the password belongs to.
TEST_F(DrawerNodeTest, OnlyOkWritesATextAndAPasswordsTitleSaysWhose) {
  auto* wifi = new NodeItem(System::rootNode(), "wifi", "WiFi", "", "vfolder");
  auto* ssid = new NodeItem(wifi, "ssid", "SSID", "home", "string");
  auto* key = new NodePassword(wifi, "password", "Password", "secret1", "string");
  enum Way { kBack, kClose, kOkEmpty, kOkTyped };
  struct Case {
    int row;  // 0 the network name, 1 the password
    Way way;
    const char* ssid;
    const char* key;
    bool changed;
  } cases[] = {
      {1, kBack, "home", "secret1", false},  {1, kClose, "home", "secret1", false},
      {0, kBack, "home", "secret1", false},  {0, kClose, "home", "secret1", false},
      {1, kOkTyped, "home", "a", true},      {1, kOkEmpty, "home", "", true},
      {0, kOkTyped, "homea", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", way " << c.way);
    EventDispatcher::resetForTest();
    new ScreenSink();
    new DrawerNode(wifi);
    std::string title, shown = "<not shown>";
    onRefresh = [&] {
      auto* kb = dynamic_cast<DrawerKeyboard*>(shownOnTop());
      if (!kb || !title.empty()) return;
      title = textAt(7, 6);
      shown = kb->getText();
      switch (c.way) {
        case kBack:
          EventDispatcher::addEvent(43);
          break;
        case kClose:
          turn(-1);
          EventDispatcher::addEvent(13);
          break;
        case kOkTyped:
          turn(1);  // "a"
          EventDispatcher::addEvent(13);
          turn(22);
          EventDispatcher::addEvent(13);
          break;
        case kOkEmpty:
          turn(23);
          EventDispatcher::addEvent(13);
          break;
      }
    };
    const int64_t ssidTime = ssid->getTime(), keyTime = key->getTime();
    turn(c.row);
    send({13});
    onRefresh = nullptr;
    EXPECT_EQ(title, c.row == 1 ? "WiFi Password" : "SSID");
    EXPECT_EQ(shown, c.row == 1 ? "" : "home");
    EXPECT_EQ(ssid->toString(), c.ssid);
    EXPECT_EQ(key->toString(), c.key);
    EXPECT_EQ((c.row == 1 ? key->getTime() != keyTime : ssid->getTime() != ssidTime), c.changed);
    EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));
  }
}

// The keyboard and the menu rows show the characters a text stands for, not its escapes; what the
// keyboard hands back is written as a valid text, and OK on the text as shown keeps its stored form.
TEST_F(DrawerNodeTest, TheKeyboardEditsTheCharactersATextStandsFor) {
  constexpr int a = 1, backspace = 11, ok = 23;
  struct Case {
    const char* what;
    std::string stored;
    std::string shown;
    std::vector<int> keys;
    std::string after;
  } cases[] = {
      {"u escape", R"(x\u00e9)", "x\xc3\xa9", {backspace, ok}, "x"},
      {"escaped backslash", R"(a\\bc)", R"(a\bc)", {backspace, ok}, R"(a\\b)"},
      {"escaped quotes", R"(say \"hi\")", R"(say "hi")", {a, ok}, R"(say \"hi\"a)"},
      {"a control character", R"(tab\there)", "tab\there", {backspace, ok}, R"(tab\ther)"},
      {"a line break", R"(two\nlines)", "two\nlines", {backspace, ok}, R"(two\nline)"},
      {"unchanged", R"(Caf\u00e9)", "Caf\xc3\xa9", {ok}, R"(Caf\u00e9)"},
      {"typed and erased", R"(Caf\u00e9)", "Caf\xc3\xa9", {a, backspace, ok}, R"(Caf\u00e9)"},
      {"edited", R"(Caf\u00e9)", "Caf\xc3\xa9", {a, ok}, "Caf\xc3\xa9" "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    name->setValue(c.stored);
    EventDispatcher::resetForTest();
    new ScreenSink();
    new DrawerNode(delay);
    send({});
    std::string shown = "<not shown>";
    onRefresh = [&] {
      auto* kb = dynamic_cast<DrawerKeyboard*>(shownOnTop());
      if (!kb || shown != "<not shown>") return;
      shown = kb->getText();
      for (size_t k = 0, at = 0; k < c.keys.size(); at = size_t(c.keys[k++])) {
        turn(c.keys[k] - int(at));
        EventDispatcher::addEvent(13);
      }
    };
    const int64_t before = name->getTime();
    turn(5);
    send({});
    EXPECT_NE(label(c.shown), nullptr) << "the row shows the characters";
    send({13});
    onRefresh = nullptr;
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(name->storedText(), c.after);
    EXPECT_EQ(name->getTime() != before, c.after != c.stored);
    EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));
    EXPECT_NE(label(jsonTextDecoded(c.after)), nullptr) << "the row shows the text written";
  }
}

// What the keyboard hands back passes the check a client's text passes: a text whose escapes make
// it longer than the storage keeps is not stored, and the screen says so.
TEST_F(DrawerNodeTest, AKeyboardTextTheCheckRefusesIsNotStoredAndSaidSo) {
  name->setPersisted();
  std::string quotes;
  for (size_t i = 0; i + 2 <= Storage::maxTextLength; i += 2) quotes += R"(\")";
  name->setValue(quotes);
  ASSERT_EQ(name->storedText(), quotes);
  new DrawerNode(delay);
  bool typed = false;
  std::vector<std::string> popup;
  onRefresh = [&] {
    Listener* shown = shownOnTop();
    if (dynamic_cast<DrawerKeyboard*>(shown) && !typed) {
      typed = true;
      turn(1);  // "a", twice: one byte too many once its quotes are escaped again
      EventDispatcher::addEvent(13);
      EventDispatcher::addEvent(13);
      turn(22);
      EventDispatcher::addEvent(13);
    } else if (dynamic_cast<DrawerPopup*>(shown) && popup.empty()) {
      popup = texts();
      EventDispatcher::addEvent(12);
      EventDispatcher::addEvent(13);
    }
  };
  turn(5);
  testing::internal::CaptureStdout();
  send({13});
  const std::string log = testing::internal::GetCapturedStdout();
  onRefresh = nullptr;
  ASSERT_FALSE(popup.empty());
  EXPECT_EQ(popup.at(0), "Not stored");
  EXPECT_NE(std::find(popup.begin(), popup.end(), "longer than 4095 bytes"), popup.end());
  EXPECT_EQ(name->storedText(), quotes);
  EXPECT_NE(log.find("text refused (longer than 4095 bytes)"), std::string::npos) << log;
  EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));
}

TEST_F(DrawerNodeTest, ActionsRunAndConfirmedOnesAskFirst) {
  new DrawerNode(delay);
  turn(6);
  send({13});  // "Go" runs at once
  EXPECT_TRUE(waitFor([] { return runs == 1; }));
  // Answers the question once it shows, with `turns` towards "Ok".
  std::string question;
  int turns = 0;
  onRefresh = [&] {
    if (!dynamic_cast<DrawerPopup*>(shownOnTop()) || !question.empty()) return;
    question = texts().at(0);
    turn(turns);
    EventDispatcher::addEvent(12);
    EventDispatcher::addEvent(13);
  };
  send({10, 13});  // "Clear": "Are you sure?", Back
  EXPECT_EQ(question, "Are you sure?");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(runs, 1);
  question.clear();
  turns = 1;
  send({13});  // Ok
  EXPECT_TRUE(waitFor([] { return runs == 2; }));
}

TEST_F(DrawerNodeTest, ListsAndArraysOpenTheirScreens) {
  new DrawerNode(delay);
  turn(8);
  send({13});
  EXPECT_TRUE(dynamic_cast<DrawerList*>(top()));
  send({43});
  send({10, 13});
  EXPECT_TRUE(dynamic_cast<DrawerArray*>(top()));
  send({43});  // does nothing there
  EXPECT_TRUE(dynamic_cast<DrawerArray*>(top()));
  send({3});  // the idle code closes it and goes on down, closing the menu too
  EXPECT_EQ(top(), home);
  EXPECT_EQ(home->codes, std::vector<int>{3});
  new DrawerNode(delay);
  send({10, 10, 10, 10, 13});
  EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));  // the submenu of "Modulation"
  EXPECT_EQ(textAt(7, 6), "Modulation");
  send({43});
  EXPECT_EQ(textAt(7, 6), "Delay");
  EXPECT_EQ(static_cast<DrawerNode*>(top())->getSelected(), 4);  // the selection is kept
}

TEST_F(DrawerNodeTest, TheIdleCodeClosesEveryMenuOnItsWayDown) {
  new DrawerNode(delay);
  new DrawerNode(mod);
  send({3});
  EXPECT_EQ(top(), home);
  EXPECT_EQ(home->codes, std::vector<int>{3});
  // Other encoders are swallowed; codes a menu does not know go on.
  new DrawerNode(delay);
  send({40, 241, 441, 17});
  EXPECT_EQ(home->codes, (std::vector<int>{3, 17}));
}

TEST_F(DrawerNodeTest, ALongPressInTheApplicationsMenuOpensSetup) {
  new DrawerNode(delay);
  send({14});
  EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));
  new DrawerNode(System::appNode());
  send({14});
  auto* setup = dynamic_cast<DrawerSetup*>(top());
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->getItems(), (std::vector<Node*>{settings, usb, System::systemNode()}));
  EXPECT_EQ(textAt(7, 6), "Setup");
  EXPECT_EQ(textAt(8, 40), "Settings");
  EXPECT_EQ(textAt(8, 65), "USB");
  EXPECT_EQ(textAt(8, 90), System::systemNode()->getDisplayName());
  EXPECT_EQ(textAt(8, 115), "Back");
  EXPECT_EQ(ofKind(lvgl::Kind::Bar).size(), 0u);
  if (lv_font_files_found()) {
    EXPECT_TRUE(matchesGolden("setup", frame()));
  }
  send({10, 13});
  EXPECT_EQ(textAt(7, 6), "USB");
  send({43});
  send({10, 10, 13});  // Back
  EXPECT_TRUE(dynamic_cast<DrawerNode*>(top()));
  // 12 and 14 are not the setup menu's: they go on down.
  new DrawerSetup();
  EXPECT_FALSE(top()->onEvent(12));
  EXPECT_FALSE(top()->onEvent(14));
}

TEST_F(DrawerNodeTest, EmptyAndLeafNodes) {
  auto* menu = new DrawerNode(nullptr);
  send({10, 13});
  EXPECT_TRUE(objects().empty());
  menu->setNode(time);
  send({});
  EXPECT_TRUE(objects().empty());  // a leaf shows only in the monochrome buffer
  EXPECT_NE(glcdPicture(0, 0, 20, 8).find('#'), std::string::npos);
  // Alone on the stack a menu has no Back row.
  EventDispatcher::resetForTest();
  auto* alone = new DrawerNode(mod);
  EXPECT_EQ(alone->itemCount(), 1);
}

TEST_F(DrawerNodeTest, TheEditedRowStaysInViewWhenChildrenAppear) {
  auto* menu = new DrawerNode(delay);
  send({10, 10, 13});  // editing "Feedback", row 2
  hidden->setStyleVisible(true);  // not before it: nothing moves
  send({});
  EXPECT_EQ(menu->getSelected(), 2);
  hidden->setStyleVisible(false);
  onOff->setStyleVisible(false);  // one row before it went
  send({});
  EXPECT_EQ(menu->getSelected(), 1);
  EXPECT_EQ(menu->getEdited(), fdbk);
  EXPECT_NE(label("40 %"), nullptr);
}

}  // namespace
