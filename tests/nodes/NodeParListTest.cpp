// List selectors: choosing a slot by name, stepping through the non-empty slots, following a slot
// that moves, and the stored selection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ListFixture.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodeParList.h"

namespace {
using namespace listtest;

class NodeParListTest : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    build();
  }
  void build() {
    list = new NodeList(tree->root, "ir_list", "IR list", "wav_48000", 16, 5);
    Node* ir = tree->folder(tree->root, "ir");
    sel = new NodeParList(ir, "cab", "Cabinet", "B", list);
  }
  void fill() {
    for (auto [i, name] : {std::pair{1, "A"}, std::pair{2, "B"}, std::pair{4, "D"}}) {
      Bytes data(16, static_cast<uint8_t>(i));
      list->setElementAt(i, name, data.data());
    }
  }

  NodeList* list = nullptr;
  NodeParList* sel = nullptr;
};

TEST_F(NodeParListTest, LinesNameTheSlotAndTheList) {
  EXPECT_EQ(sel->getJSON(DESC_FULL),
            "root\\ir\\cab:{\"desc\":\"Cabinet\",\"value\":\"B\",\"type\":\"plist\",\"ref\":\"root\\\\ir_list\"}");
  EXPECT_EQ(sel->toString(), "B");
  EXPECT_FALSE(sel->isEditable());
  NodeParList loose(nullptr, "loose", "Loose", "", nullptr);
  EXPECT_EQ(loose.getDescription(), ",\"ref\":\"\"");
  EXPECT_EQ(loose.getValueAt(0), "");
  EXPECT_EQ(loose.getElementCount(), 0);
  EXPECT_EQ(loose.getIndex(), -1);
  EXPECT_FALSE(loose.setValue("A"));
  loose.edit(true);
  EXPECT_FALSE(loose.canEdit(true));
}

TEST_F(NodeParListTest, FromStringSelectsOnlyNamedSlots) {
  fill();
  sel->setOnChange(HookCounter::hook);
  struct Case {
    const char* text;
    bool result;
    const char* value;
    int notices;
  } cases[] = {
      {"\"A\"", true, "A", 1},   {"\"A\"", true, "A", 0},  // same value: no notice
      {"\"C\"", true, "A", 0},   {"\"\"", true, "A", 0},   {"D", false, "A", 0},
      {"\"D", false, "A", 0},    {"\"", false, "A", 0},    {"\"D\"", true, "D", 1},
  };
  for (const Case& c : cases) {
    HookCounter::clear();
    EXPECT_EQ(sel->fromString(c.text), c.result) << c.text;
    EXPECT_EQ(sel->getValue(), c.value) << c.text;
    EXPECT_EQ(HookCounter::of(sel), c.notices) << c.text;
  }
  EXPECT_EQ(sel->getIndex(), 4);
  EXPECT_EQ(sel->getData()[0], 4);
  EXPECT_EQ(sel->getValueAt(2), "B");
  EXPECT_EQ(sel->getValueAt(3), "");
  EXPECT_EQ(sel->getElementCount(), 5);
  EXPECT_EQ(sel->getReferenceList(), list);
}

TEST_F(NodeParListTest, StepsThroughTheNonEmptySlots) {
  fill();
  struct Step {
    bool up;
    const char* value;
    bool couldMoveOn;
  } steps[] = {{true, "D", false}, {true, "D", false}, {false, "B", true},
               {false, "A", false}, {false, "A", false}, {true, "B", true}};
  for (const Step& s : steps) {
    sel->edit(s.up);
    EXPECT_EQ(sel->getValue(), s.value);
    EXPECT_EQ(sel->canEdit(s.up), s.couldMoveOn) << s.value;
  }

  // The choice follows its slot; a value that names no slot any more selects the first one.
  list->swap(2, 0);
  EXPECT_EQ(sel->getIndex(), 0);
  EXPECT_EQ(sel->getData()[0], 2);
  list->deleteAt(0);
  EXPECT_EQ(sel->getIndex(), -1);
  EXPECT_EQ(sel->getData(), nullptr);
  EXPECT_TRUE(sel->canEdit(true));
  sel->edit(false);
  EXPECT_EQ(sel->getValue(), "A");
}

TEST_F(NodeParListTest, TheSelectionIsStoredAsText) {
  fill();
  Storage::addItem(sel);
  sel->setValue("D");
  EXPECT_EQ(sel->copyStorageData(), "D");
  EXPECT_EQ(sel->storeStorage(), 1);
  restart();
  build();
  EXPECT_EQ(Storage::addItem(sel), 1);
  EXPECT_EQ(sel->getValue(), "D");

  // A stored text that no slot could be named, even shown, is set aside; the built value stays.
  std::string file = home.file(std::string("storage/") + sel->getStorageId());
  const std::string tooLong = std::string(40, 'n') + '\0';
  writeFile(file, tooLong);
  restart();
  build();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Storage::addItem(sel), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sel->getValue(), "B");
  EXPECT_EQ(readFile(file + ".bad"), tooLong);

  // One naming a slot that is not there (a slot from elsewhere, named as its file held it)
  // selects nothing, told in one line.
  writeFile(file, std::string("bad \"name\"\0", 11));
  restart();
  build();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Storage::addItem(sel), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (NodeParList): stored selection of " + sel->getPath() + " names no slot: bad \"name\"\n");
  EXPECT_EQ(sel->getValue(), "");
}

TEST_F(NodeParListTest, ARenamedSelectionIsFollowedWithoutSelectingAnew) {
  fill();
  sel->setOnChange(HookCounter::hook);
  HookCounter::clear();
  const int64_t changed = sel->getTime();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a later microsecond for the style
  list->setNameAt(2, "B2");
  EXPECT_TRUE(sel->followRename("B", "B2"));
  EXPECT_EQ(sel->getValue(), "B2");
  // Neither a notice nor a new change time (a preset's edits are told by it); pollers see it.
  EXPECT_EQ(HookCounter::of(sel), 0);
  EXPECT_EQ(sel->getTime(), changed);
  EXPECT_NE(sel->getJSON_after(DESC_STYLE, true, nullptr, true, changed, false), "");
  struct Case {
    const char* from;
    const char* to;
  } refused[] = {{"A", "A2"}, {"B2", "nowhere"}, {"", "A"}};  // not the value; no such slot; empty
  for (const Case& c : refused) EXPECT_FALSE(sel->followRename(c.from, c.to)) << c.from;
  EXPECT_EQ(sel->getValue(), "B2");
}

}  // namespace

// A preset names a slot by what its file holds, in a line a client parses: a slot shown otherwise
// than stored is found by its shown name, by its stored bytes, or by their JSON string content. A
// reference nothing holds leaves the value, told once with the start of a long one, then counted.
TEST_F(NodeParListTest, APresetsReferenceFindsTheSlotItsFileNames) {
  const std::string dir = home.file("storage/");
  for (auto [i, name] : {std::pair{0, "caf\xff"}, std::pair{1, "caf\xfe"}, std::pair{2, "12\" cab"}}) {
    std::string block = name;
    block.resize(128 + 16, '\0');
    writeFile(dir + NodeListElement::idOf("root\\ir_list:" + std::to_string(i)), block);
  }
  restart();
  testing::internal::CaptureStdout();
  build();
  testing::internal::GetCapturedStdout();
  // The preset's text, the value shown, the line's value member, the stored selection's bytes.
  struct Case {
    std::string text, value, member, file;
  };
  const Case cases[] = {
      {"\"caf? (2)\"", "caf? (2)", "\"value\":\"caf\xfe\"", "caf\xfe"},
      {"\"caf\xff\"", "caf?", "\"value\":\"caf\xff\"", "caf\xff"},
      {"\"12? cab\"", "12? cab", "\"value\":\"12\\\" cab\"", "12\" cab"},
      {"\"12\\\" cab\"", "12? cab", "\"value\":\"12\\\" cab\"", "12\" cab"},
      {"\"caf\xfe\"", "caf? (2)", "\"value\":\"caf\xfe\"", "caf\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(sel->fromStoredString(c.text));
    EXPECT_EQ(sel->getValue(), c.value);
    EXPECT_EQ(sel->getStoredValueJSON(), c.member);
    EXPECT_EQ(sel->copyStorageData(), c.file);
  }

  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(sel->fromStoredString("\"" + std::string(3000, '\\') + "\""));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (NodeParList): a preset names no slot for root\\ir\\cab: " + std::string(32, '\\') + "...\n");
  EXPECT_EQ(sel->getValue(), "caf? (2)");
}
