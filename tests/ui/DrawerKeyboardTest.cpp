// The keyboard and the chooser driven through the system loop: the three key maps with their
// widths, mode switching, the wrapping key cursor, editing, OK and the ways out, the length
// limit; the chooser's rows and its answers.
#include <gtest/gtest.h>

#include "nodes/NodeList.h"
#include "tests/ui/ScreenTest.h"
#include "ui/DrawerChooser.h"
#include "ui/DrawerKeyboard.h"
#include "ui/EventDispatcher.h"
#include "ui/lvgl/lv_symbol_def.h"

namespace {

class DrawerKeyboardTest : public ScreenTest {
 protected:
  lv_obj_t* keyboard() const {
    auto all = ofKind(lvgl::Kind::Keyboard);
    return all.empty() ? nullptr : all[0];
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    lv_obj_t* kb = keyboard();
    for (uint32_t i = 0; i < lv_buttonmatrix_get_button_count(kb); ++i)
      out.emplace_back(lv_buttonmatrix_get_button_text(kb, i));
    return out;
  }
  int keyWidth(uint32_t i) const {
    lv_area_t a;
    lv_buttonmatrix_get_button_area(keyboard(), i, &a);
    return a.x2 - a.x1 + 1;
  }
  int checkedKey() const {
    int found = -1;
    for (uint32_t i = 0; i < lv_buttonmatrix_get_button_count(keyboard()); ++i)
      if (lv_buttonmatrix_has_button_ctrl(keyboard(), i, LV_BUTTONMATRIX_CTRL_CHECKED)) found = int(i);
    return found;
  }
  // Turns the encoder n detents (negative: the other way).
  static void turn(int n) {
    for (int k = 0; k < (n < 0 ? -n : n); ++k) EventDispatcher::addEvent(n < 0 ? 11 : 10);
  }
};

const std::vector<std::string> kLower = {"123", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", LV_SYMBOL_BACKSPACE,
                                         "ABC", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", LV_SYMBOL_OK,
                                         "u", "v", "w", "x", "y", "z", "_", "-", " ", LV_SYMBOL_CLOSE};
const std::vector<std::string> kNumbers = {"ABC", "1", "2", "3", "4", LV_SYMBOL_BACKSPACE, "-", "5", "6",
                                           "7", LV_SYMBOL_OK, "_", "8", "9", "0", " ", LV_SYMBOL_CLOSE};

TEST_F(DrawerKeyboardTest, LayoutAndTheThreeKeyTables) {
  std::string name = "Clean";
  auto* kb = new DrawerKeyboard("Save as...", &name);
  send({});
  EXPECT_EQ(textAt(7, 6), "Save as...");
  EXPECT_EQ(lv_obj_get_style_text_font(label("Save as..."), LV_PART_MAIN), &lv_font_montserrat_24);
  lv_obj_t* text = at(lvgl::Kind::Label, 7, 43);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(lv_label_get_text(text), "Clean");
  EXPECT_EQ(lv_obj_get_width(text), 306);
  EXPECT_EQ(lv_obj_get_style_text_font(text, LV_PART_MAIN), &lv_font_montserrat_20);
  lv_area_t a = area(keyboard());
  EXPECT_EQ(a.x1, 6);
  EXPECT_EQ(a.y1, 73);
  EXPECT_EQ(a.x2 - a.x1 + 1, 308);
  EXPECT_EQ(a.y2 - a.y1 + 1, 90);
  EXPECT_EQ(lv_keyboard_get_mode(keyboard()), LV_KEYBOARD_MODE_USER_1);
  EXPECT_EQ(keys(), kLower);
  EXPECT_EQ(checkedKey(), 0);
  // Relative widths 8 : 4 : 6 on the first row.
  EXPECT_NEAR(keyWidth(0), 2 * keyWidth(1), 2);
  EXPECT_NEAR(2 * keyWidth(11), 3 * keyWidth(1), 3);

  send({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 13});  // "ABC"
  EXPECT_EQ(kb->getMode(), 1);
  EXPECT_EQ(lv_keyboard_get_mode(keyboard()), LV_KEYBOARD_MODE_USER_2);
  std::vector<std::string> upper = kLower;
  for (std::string& k : upper)
    if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'z') k[0] = char(k[0] - 'a' + 'A');
  EXPECT_EQ(keys(), upper);
  EXPECT_EQ(checkedKey(), 12);  // the key index stays

  send({11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 13});  // "123" from upper case
  EXPECT_EQ(kb->getMode(), 3);
  EXPECT_EQ(lv_keyboard_get_mode(keyboard()), LV_KEYBOARD_MODE_USER_3);
  EXPECT_EQ(keys(), kNumbers);
  EXPECT_NEAR(2 * keyWidth(5), 3 * keyWidth(1), 3);
  send({13});  // "ABC" returns to upper case
  EXPECT_EQ(kb->getMode(), 1);
}

TEST_F(DrawerKeyboardTest, TheKeyCursorWrapsAtTheModesLastKey) {
  std::string name;
  auto* kb = new DrawerKeyboard("Name", &name);
  turn(-1);
  send({});
  EXPECT_EQ(kb->getKey(), 33);
  EXPECT_EQ(checkedKey(), 33);
  send({10});
  EXPECT_EQ(kb->getKey(), 0);
  send({13});  // numbers
  turn(17);
  send({});
  EXPECT_EQ(kb->getKey(), 0);
  turn(-1);
  send({});
  EXPECT_EQ(kb->getKey(), 16);
}

TEST_F(DrawerKeyboardTest, TypingBackspaceAndOk) {
  std::string name = "ab";
  auto* kb = new DrawerKeyboard("Name", &name);
  // backspace on a text, "c", numbers "7", "_", space.
  turn(11);
  EventDispatcher::addEvent(13);
  turn(-8);
  EventDispatcher::addEvent(13);  // "c"
  turn(-3);
  EventDispatcher::addEvent(13);  // to numbers
  turn(9);
  EventDispatcher::addEvent(13);  // "7"
  turn(2);
  EventDispatcher::addEvent(13);  // "_"
  turn(4);
  EventDispatcher::addEvent(13);  // " "
  send({});
  EXPECT_EQ(kb->getText(), "ac7_ ");
  EXPECT_EQ(name, "ab");  // nothing written before OK
  EXPECT_STREQ(lv_label_get_text(at(lvgl::Kind::Label, 7, 43)), "ac7_ ");
  turn(-5);  // OK is key 10
  send({13});
  EXPECT_EQ(name, "ac7_ ");
  EXPECT_EQ(EventDispatcher::elements(), 0u);
}

TEST_F(DrawerKeyboardTest, BackspaceTakesWholeCharactersAndStopsWhenEmpty) {
  std::string name = "x\xC3\xA9";  // an accented letter a client may have set
  auto* kb = new DrawerKeyboard("Name", &name);
  turn(11);
  send({13});
  EXPECT_EQ(kb->getText(), "x");
  send({13, 13, 13});
  EXPECT_EQ(kb->getText(), "");
}

TEST_F(DrawerKeyboardTest, WaysOutLeaveTheTargetAndInitialTextsStay) {
  struct Case {
    const char* initial;
    int code;      // 43 or the close key
    const char* expected;
  } cases[] = {{nullptr, 43, "Lead"}, {"", 43, ""}, {nullptr, -1, "Lead"}, {"", -1, ""}};
  for (const Case& c : cases) {
    std::string name = "Lead";
    bool confirmed = true;
    auto* kb = new DrawerKeyboard("Save as...", &name, c.initial, DrawerKeyboard::unlimited, &confirmed);
    EXPECT_EQ(kb->getText(), "Lead");  // the edit starts from the old value
    if (c.code == 43) {
      send({43});
    } else {
      turn(-1);
      send({13});
    }
    EXPECT_EQ(name, c.expected);
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(EventDispatcher::elements(), 0u);
  }
  // OK writes the text also when it did not change, and says it was OK.
  std::string name = "Lead";
  bool confirmed = false;
  new DrawerKeyboard("Save as...", &name, "", DrawerKeyboard::unlimited, &confirmed);
  turn(23);
  send({13});
  EXPECT_EQ(name, "Lead");
  EXPECT_TRUE(confirmed);
}

TEST_F(DrawerKeyboardTest, CharacterKeysStopAtTheLimit) {
  // A slot name holds at most the list's limit; every key but the characters still works there.
  std::string name(NodeList::maxNameLength - 1, 'a');
  auto* kb = new DrawerKeyboard("Name", &name, nullptr, NodeList::maxNameLength);
  turn(1);
  send({13, 13, 13});
  EXPECT_EQ(kb->getText(), std::string(NodeList::maxNameLength - 1, 'a') + "a");
  turn(10);
  send({13});  // backspace works at the limit
  EXPECT_EQ(kb->getText().size(), size_t(NodeList::maxNameLength - 1));
  turn(12);
  send({13});  // OK
  EXPECT_EQ(name.size(), size_t(NodeList::maxNameLength - 1));
}

TEST_F(DrawerKeyboardTest, EveryCodeIsSwallowed) {
  std::string name;
  auto* kb = new DrawerKeyboard("Name", &name);
  for (int code : {3, 12, 14, 15, 17, 20, 40, 50}) EXPECT_TRUE(kb->onEvent(code)) << code;
  EXPECT_EQ(EventDispatcher::elements(), 1u);
}

TEST_F(DrawerKeyboardTest, LooksRight) {
  REQUIRE_FONTS();
  std::string name = "Clean_2";
  new DrawerKeyboard("Save as...", &name);
  send({10, 10, 10, 10, 10});
  EXPECT_TRUE(matchesGolden("keyboard", frame()));
  send({11, 11, 11, 11, 11, 13, 10, 10});
  EXPECT_TRUE(matchesGolden("keyboard_numbers", frame()));
}

class DrawerChooserTest : public ScreenTest {};

TEST_F(DrawerChooserTest, RowsAndAnswers) {
  std::string choice = "unset";
  new DrawerChooser("Lead", {"Rename", "Delete", "Overwrite"}, &choice);
  send({10});
  EXPECT_EQ(textAt(7, 6), "Lead");
  EXPECT_EQ(textAt(8, 40), "Rename");
  EXPECT_EQ(textAt(8, 65), "Delete");
  EXPECT_EQ(textAt(8, 115), "Back");
  lv_obj_t* row = at(lvgl::Kind::Label, 8, 65);
  EXPECT_EQ(lv_obj_get_width(row), 301);
  EXPECT_EQ(textColor(row), 0x000000u);
  EXPECT_EQ(textColor(at(lvgl::Kind::Label, 8, 40)), 0xFFFFFFu);
  EXPECT_EQ(bgColor(at(lvgl::Kind::Label, 7, 64)), 0xFFFFFFu);
  EXPECT_TRUE(ofKind(lvgl::Kind::Bar).empty());
  send({13});
  EXPECT_EQ(choice, "Delete");

  struct Case {
    std::vector<int> codes;
  } outs[] = {{{10, 10, 10, 10, 10, 13}}, {{43}}};  // Back (the turns stop there), and code 43
  for (const Case& c : outs) {
    choice = "unset";
    new DrawerChooser("Lead", {"Rename", "Delete", "Overwrite"}, &choice);
    for (int code : c.codes) EventDispatcher::addEvent(code);
    send({});
    EXPECT_EQ(choice, "");
    EXPECT_EQ(EventDispatcher::elements(), 0u);
  }
  choice = "unset";
  new DrawerChooser("Empty", {}, &choice);
  send({});
  EXPECT_EQ(texts(), (std::vector<std::string>{"Empty", "", "Back"}));
  send({13});
  EXPECT_EQ(choice, "");
}

TEST_F(DrawerChooserTest, ScrollsPastFiveRows) {
  std::string choice;
  new DrawerChooser("Model", {"A", "B", "C", "D", "E", "F"}, &choice);
  send({10, 10, 10, 10, 10});
  lv_obj_t* bar = at(lvgl::Kind::Bar, 305, 39);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(lv_bar_get_value(bar), 7 - 1);
  EXPECT_EQ(lv_bar_get_start_value(bar), 7 - 5 - 1);
  EXPECT_EQ(textAt(8, 40), "B");
  EXPECT_EQ(lv_obj_get_width(at(lvgl::Kind::Label, 8, 140)), 287);
  REQUIRE_FONTS();
  EXPECT_TRUE(matchesGolden("chooser", frame()));
}

}  // namespace
