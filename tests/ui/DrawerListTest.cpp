// The list screen over a real preset list of 60 slots on a temporary home, driven through the
// system loop: the rows, the initial scroll and the wrap, loading, naming an empty slot, rename,
// delete and overwrite, each checked in the stored slot files (read back by a list built afresh,
// as at the next start).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <memory>
#include <typeinfo>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "nodes/System.h"
#include "tests/ui/ScreenSink.h"
#include "tests/ui/ScreenTest.h"
#include "ui/DrawerChooser.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerList.h"
#include "ui/DrawerPopup.h"
#include "ui/EventDispatcher.h"
#include "tests/support/UnwritableFile.h"

namespace {

class DrawerListTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    startSystem();
    presets = new NodeList(System::rootNode(), "presets", "Presets", "pst_pst", 16384, 60);
    preset = new NodePreset(System::appNode(), "preset", "Preset", "", presets);
    Node* amp = new NodeItem(System::appNode(), "amp", "Amp", "", "hfolder");
    gain = new NodeFloat(amp, "gain", "Gain", 0, 10, 5, "", 0.5f, false);
    channel = new NodeEnum(amp, "ch", "Channel", {"Clean", "Lead"}, "Clean");
    store(0, "Clean", 3);
    store(1, "Crunch", 6);
    store(40, "Lead", 9);
    preset->setValue("Crunch");
    new ScreenSink();
  }

  void store(int slot, const char* name, float g) {
    gain->setValue(g);
    preset->saveAs(slot, name);
  }
  Listener* top() const { return EventDispatcher::stack().back(); }
  static void turn(int n) {
    for (int k = 0; k < (n < 0 ? -n : n); ++k) EventDispatcher::addEvent(n < 0 ? 11 : 10);
  }
  // The codes that type a word of lower-case letters on a keyboard whose highlight is at key 0,
  // after `erase` backspaces, then press OK.
  static void typeOnKeyboard(const std::string& word, int erase = 0) {
    int key = 0;
    auto go = [&](int to) {
      turn(to - key);
      key = to;
      EventDispatcher::addEvent(13);
    };
    for (int i = 0; i < erase; ++i) go(11);
    for (char c : word) go(c <= 'j' ? 1 + c - 'a' : c <= 't' ? 13 + c - 'k' : 24 + c - 'u');
    go(23);
  }
  // Answers the next keyboard with `word`, the next chooser with option `option`, the next pop-up
  // with its first button, each once it shows; remembers what they showed.
  void answer(const std::string& word, int erase = 0, int option = -1) {
    onRefresh = [=, this] {
      Listener* shown = shownOnTop();
      // The next screen may take the place of one answered and closed: the kind tells them apart.
      if (shown == answered && shown != nullptr && typeid(*shown) == *answeredKind) return;
      if (dynamic_cast<DrawerKeyboard*>(shown)) {
        keyboardTitle = textAt(7, 6);
        typeOnKeyboard(word, erase);
      } else if (dynamic_cast<DrawerChooser*>(shown)) {
        chooserRows = texts();
        turn(option);
        EventDispatcher::addEvent(13);
      } else if (dynamic_cast<DrawerPopup*>(shown)) {
        // In the place of a closed chooser the pop-up may pass for one drawn before it is: its
        // last button tells.
        const std::vector<std::string> drawn = texts();
        if (drawn.empty() || (drawn.back() != "Ok" && drawn.back() != "Save")) return;
        popupTitle = drawn.at(0);
        popupTexts = drawn;
        EventDispatcher::addEvent(12);
        EventDispatcher::addEvent(13);
      } else {
        return;
      }
      answered = shown;
      answeredKind = &typeid(*shown);
    };
  }
  // A slot as its stored file holds it: the name area (a name of 32 bytes or more reads as
  // none), then the preset text. The file is named by the hash of the list path and the index.
  struct Stored {
    std::string name, text;
  };
  Stored stored(int slot) const {
    std::string key = "root\\presets:" + std::to_string(slot);
    std::string id = std::to_string(uint32_t(std::hash<std::string>{}(key))) + "x";
    std::string bytes = readFile(home.file("storage/" + id.substr(0, 8)));
    if (bytes.size() != size_t(NodeList::nameAreaSize) + 16384) return {"<no file>", ""};
    std::string area = bytes.substr(0, NodeList::nameAreaSize);
    size_t end = area.find('\0');
    std::string name = end < 32 ? area.substr(0, end) : "";
    std::string text = bytes.substr(NodeList::nameAreaSize);
    return {name, text.substr(0, text.find('\0'))};
  }
  static bool holds(const Stored& s, const std::string& text) { return s.text.find(text) != std::string::npos; }

  NodeList* presets = nullptr;
  NodePreset* preset = nullptr;
  NodeFloat* gain = nullptr;
  NodeEnum* channel = nullptr;
  Listener* answered = nullptr;
  const std::type_info* answeredKind = &typeid(void);
  std::string keyboardTitle, popupTitle;
  std::vector<std::string> popupTexts;
  std::vector<std::string> chooserRows;
};

const char* kGain3 = "root\\app\\amp\\gain:{\"value\":3.000000}";
const char* kGain6 = "root\\app\\amp\\gain:{\"value\":6.000000}";
const char* kGain7 = "root\\app\\amp\\gain:{\"value\":7.000000}";

TEST_F(DrawerListTest, RowsWithCodesNamesAndTheCurrentOneUnderlined) {
  auto* list = new DrawerList(preset);
  EXPECT_EQ(list->getRowCount(), 61);
  EXPECT_EQ(list->getSelected(), 1);
  EXPECT_EQ(list->getTop(), 0);
  send({});
  EXPECT_EQ(textAt(7, 6), "Preset");
  EXPECT_EQ(textAt(8, 40), "01A Clean");
  EXPECT_EQ(textAt(8, 65), "01B Crunch");
  EXPECT_EQ(textAt(8, 90), "01C --------------------");
  EXPECT_EQ(textAt(8, 140), "02B --------------------");
  lv_obj_t* current = label("01B Crunch");
  EXPECT_EQ(lv_obj_get_style_text_decor(current, LV_PART_MAIN), LV_TEXT_DECOR_UNDERLINE);
  EXPECT_EQ(lv_obj_get_style_text_decor(label("01A Clean"), LV_PART_MAIN), LV_TEXT_DECOR_NONE);
  EXPECT_EQ(lv_obj_get_width(current), 287);
  EXPECT_EQ(lv_obj_get_height(current), 22) << "a whole line of Montserrat 20";
  EXPECT_EQ(textColor(current), 0x000000u);
  EXPECT_EQ(bgColor(at(lvgl::Kind::Label, 7, 64)), 0xFFFFFFu);
  lv_obj_t* bar = at(lvgl::Kind::Bar, 305, 39);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(lv_bar_get_value(bar), 61);
  EXPECT_EQ(lv_bar_get_start_value(bar), 56);
  REQUIRE_FONTS();
  EXPECT_TRUE(matchesGolden("list", frame()));
}

TEST_F(DrawerListTest, OpensOnTheCurrentSlotAndWrapsAtBothEnds) {
  preset->setValue("Lead");
  auto* list = new DrawerList(preset);
  EXPECT_EQ(list->getSelected(), 40);
  EXPECT_EQ(list->getTop(), 36);
  send({});
  EXPECT_EQ(textAt(8, 140), "14B Lead");
  turn(19);
  send({});
  EXPECT_EQ(list->getSelected(), 59);
  send({10});
  EXPECT_EQ(list->getSelected(), 60);
  EXPECT_EQ(textAt(8, 140), "Back");
  send({10});
  EXPECT_EQ(list->getSelected(), 0);
  EXPECT_EQ(list->getTop(), 0);
  send({11});
  EXPECT_EQ(list->getSelected(), 60);
  EXPECT_EQ(list->getTop(), 56);
  EXPECT_EQ(textAt(8, 40), "19C --------------------");
  send({13});
  EXPECT_FALSE(dynamic_cast<DrawerList*>(top()));
}

TEST_F(DrawerListTest, SelectingLoadsAndTheCurrentOneIsNotReloaded) {
  gain->setValue(7);  // an edit of "Crunch"
  new DrawerList(preset);
  send({13});  // the current preset: the list closes, the edit stays
  EXPECT_FALSE(dynamic_cast<DrawerList*>(top()));
  EXPECT_FLOAT_EQ(gain->getValue(), 7);
  EXPECT_TRUE(preset->isEdited());
  Storage::addItem(preset);
  new DrawerList(preset);
  send({11, 13});
  EXPECT_EQ(preset->getValue(), "Clean");
  EXPECT_FLOAT_EQ(gain->getValue(), 3);
  EXPECT_FALSE(dynamic_cast<DrawerList*>(top()));
  // The storage step writes the selection; loading wrote no slot.
  const std::string file = home.file(std::string("storage/") + preset->getStorageId());
  for (int step = 0; step < 4 * Storage::writeDelay && readFile(file) != std::string("Clean\0", 6); ++step)
    Storage::tasks();
  EXPECT_EQ(readFile(file), std::string("Clean\0", 6));
  EXPECT_TRUE(holds(stored(0), kGain3));
  EXPECT_TRUE(holds(stored(1), kGain6));
}

TEST_F(DrawerListTest, NamingAnEmptySlotStoresTheCurrentSoundThere) {
  gain->setValue(7);
  new DrawerList(preset);
  answer("hi");
  send({10, 13});
  EXPECT_EQ(keyboardTitle, "Preset");
  EXPECT_TRUE(dynamic_cast<DrawerList*>(top()));  // the list stays open
  EXPECT_EQ(presets->nameAt(2), "hi");
  EXPECT_EQ(preset->getValue(), "hi");
  EXPECT_FLOAT_EQ(gain->getValue(), 7);
  EXPECT_EQ(textAt(8, 90), "01C hi");
  Stored s = stored(2);
  EXPECT_EQ(s.name, "hi");
  EXPECT_TRUE(holds(s, kGain7)) << s.text;
  EXPECT_TRUE(holds(stored(1), kGain6));  // "Crunch" untouched
}

TEST_F(DrawerListTest, NamingAnEmptySlotWithATakenNameRefusesAndOverwritesNothing) {
  gain->setValue(7);
  new DrawerList(preset);
  answer("clean");
  presets->setNameAt(0, "clean");  // lower case, so the keyboard can type it
  send({10, 13});
  EXPECT_EQ(popupTitle, "Name already used");
  EXPECT_TRUE(presets->emptyAt(2));
  EXPECT_EQ(preset->getValue(), "Crunch");
  EXPECT_FLOAT_EQ(gain->getValue(), 7);  // nothing loaded either
  Stored s = stored(0);
  EXPECT_EQ(s.name, "clean");
  EXPECT_TRUE(holds(s, kGain3)) << s.text;
  EXPECT_EQ(stored(2).name, "");
}

TEST_F(DrawerListTest, LongPressOffersRenameDeleteAndOverwrite) {
  presets->setNameAt(0, "clean");
  new DrawerList(preset);
  answer("", 0, 1);  // Delete
  send({11, 14});
  EXPECT_EQ(chooserRows, (std::vector<std::string>{"clean", "", "Rename", "", "Delete", "", "Overwrite", "", "Back"}));
  EXPECT_TRUE(presets->emptyAt(0));
  EXPECT_EQ(stored(0).name, "");

  // Overwrite the current preset's slot with the edited sound.
  gain->setValue(7);
  answered = nullptr;
  answer("", 0, 2);
  send({10, 14});
  EXPECT_TRUE(holds(stored(1), kGain7));
  EXPECT_EQ(preset->getValue(), "Crunch");

  // Empty slots and Back offer nothing; the chooser's Back changes nothing.
  chooserRows.clear();
  send({10, 14});
  EXPECT_TRUE(chooserRows.empty());
  answered = nullptr;
  answer("", 0, 3);
  send({11, 14});
  EXPECT_EQ(presets->nameAt(1), "Crunch");
}

TEST_F(DrawerListTest, RenamingTheCurrentPresetKeepsItsSoundAndEdits) {
  gain->setValue(7);  // an edit of "Crunch"
  const int64_t loadedAt = preset->getTime();
  new DrawerList(preset);
  answer("dirt", 6, 0);  // Rename: six backspaces, "dirt"
  send({14});
  EXPECT_EQ(keyboardTitle, "Preset");
  EXPECT_EQ(presets->nameAt(1), "dirt");
  EXPECT_EQ(preset->getValue(), "dirt");   // the selection follows
  EXPECT_FLOAT_EQ(gain->getValue(), 7);    // nothing was loaded
  EXPECT_EQ(preset->getTime(), loadedAt);  // ...and the edit still counts as one
  EXPECT_TRUE(preset->isEdited());
  EXPECT_EQ(textAt(8, 65), "01B dirt");
  EXPECT_EQ(lv_obj_get_style_text_decor(label("01B dirt"), LV_PART_MAIN), LV_TEXT_DECOR_UNDERLINE);
  Stored s = stored(1);
  EXPECT_EQ(s.name, "dirt");
  EXPECT_TRUE(holds(s, kGain6));  // the stored sound is the one saved, not the edit
}

TEST_F(DrawerListTest, RenamingAnotherPresetLeavesTheSelectionAlone) {
  presets->setNameAt(0, "clean");
  new DrawerList(preset);
  answer("calm", 5, 0);
  send({11, 14});
  EXPECT_EQ(presets->nameAt(0), "calm");
  EXPECT_EQ(preset->getValue(), "Crunch");
  EXPECT_FLOAT_EQ(gain->getValue(), 6);
  EXPECT_EQ(stored(0).name, "calm");
  // A name another slot carries is refused with a notice.
  answered = nullptr;
  answer("calm", 6, 0);
  send({10, 14});
  EXPECT_EQ(popupTitle, "Name already used");
  EXPECT_EQ(presets->nameAt(1), "Crunch");
}

// A change whose slot cannot be stored (its file cannot be written) says so and why, and leaves the list, its files and the selection as they were.
TEST_F(DrawerListTest, ChangesThatCannotBeStoredSaySoAndChangeNothing) {
  gain->setValue(7);  // an edit of "Crunch"
  struct Case {
    const char* what;
    int slot;
    bool emptySlot;  // BROWSE on the empty slot below the current one, else held on the current one
    std::string word;
    int erase, option;
    const char* title;
  } cases[] = {
      {"naming an empty slot", 2, true, "hi", 0, -1, "Not saved"},
      {"overwrite", 1, false, "", 0, 2, "Not saved"},
      {"rename", 1, false, "dirt", 6, 0, "Not renamed"},
      {"delete", 1, false, "", 0, 1, "Not deleted"},
  };
  const std::string names = presets->getValueJSON();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = std::to_string(uint32_t(std::hash<std::string>{}("root\\presets:" + std::to_string(c.slot)))) + "x";
    UnwritableFile blocked(home.file("storage/" + id.substr(0, 8)), EISDIR);
    new DrawerList(preset);
    answered = nullptr;
    popupTexts.clear();
    answer(c.word, c.erase, c.option);
    if (c.emptySlot)
      send({10, 13});
    else
      send({14});
    blocked.release();
    EXPECT_EQ(popupTexts, (std::vector<std::string>{c.title, std::strerror(EISDIR), "Ok"}));
    EXPECT_EQ(presets->getValueJSON(), names);
    EXPECT_EQ(preset->getValue(), "Crunch");
    EXPECT_TRUE(preset->isEdited());
    EXPECT_FLOAT_EQ(gain->getValue(), 7);
    EXPECT_TRUE(holds(stored(1), kGain6));
    EXPECT_EQ(stored(1).name, "Crunch");
    EXPECT_EQ(stored(2).name, "");
  }
}

TEST_F(DrawerListTest, WithoutASelectorOnlyBackRemains) {
  auto* list = new DrawerList(nullptr);
  EXPECT_EQ(list->getRowCount(), 1);
  send({});
  EXPECT_TRUE(objects().empty());
  EXPECT_FALSE(list->onEvent(3));
}

}  // namespace
