// Enumerations and switches: text and index selection, encoder steps and toggling, which roads
// notify, and the stored form.
#include <gtest/gtest.h>

#include <string>

#include "TreeHelpers.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeOnOff.h"

namespace {

const std::vector<const char*> kSlopes = {"OFF", "6dB/oct", "12dB/oct", "24dB/oct"};

TEST(NodeEnum, FromStringTakesQuotedOptionsOnly) {
  struct Case {
    const char* text;
    bool accepted;
    const char* after;  // starting from "OFF"
  } cases[] = {
      {"\"12dB/oct\"", true, "12dB/oct"},
      {"\"OFF\"", false, "OFF"},  // unchanged
      {"12dB/oct", false, "OFF"},
      {"\"12dB/oct", false, "OFF"},
      {"\"\"", false, "OFF"},
      {"\"", false, "OFF"},
      {"\"off\"", false, "OFF"},
      {"\"6dB/oct\",\"style\":\"mode:x;\"", false, "OFF"},
      {"", false, "OFF"},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeEnum* e = new NodeEnum(t.root, "slope", "Slope", kSlopes, "OFF");
    HookCounter::clear();
    e->setOnChange(HookCounter::hook);
    EXPECT_EQ(e->fromString(c.text), c.accepted) << c.text;
    EXPECT_EQ(e->toString(), c.after) << c.text;
    EXPECT_EQ(HookCounter::of(e), c.accepted ? 1 : 0) << c.text;
  }
}

TEST(NodeEnum, IndexAndTextQueries) {
  Tree t;
  NodeEnum* e = new NodeEnum(t.root, "slope", "Slope", kSlopes, "12dB/oct");
  EXPECT_EQ(e->getIndex(), 2);
  EXPECT_EQ(e->getItemCount(), 4);
  EXPECT_TRUE(e->isValue("12dB/oct"));
  EXPECT_FALSE(e->isValue("OFF"));
  EXPECT_FALSE(e->isValue(nullptr));
  EXPECT_TRUE(e->hasValue("24dB/oct"));
  EXPECT_FALSE(e->hasValue("48dB/oct"));
  struct Case {
    int index;
    const char* after;
  } cases[] = {{0, "OFF"}, {3, "24dB/oct"}, {4, "24dB/oct"}, {-1, "24dB/oct"}};
  for (const Case& c : cases) {
    e->setByIndex(c.index);
    EXPECT_EQ(e->toString(), c.after) << c.index;
  }
  e->addOption("48dB/oct");
  EXPECT_EQ(e->getItemCount(), 5);
  EXPECT_EQ(e->toString(), "24dB/oct");
}

TEST(NodeEnum, DefaultThatIsNoOption) {
  Tree t;
  NodeEnum* e = new NodeEnum(t.root, "e", "E", {"A", "B"}, "C");
  EXPECT_EQ(e->toString(), "");
  EXPECT_EQ(e->getIndex(), -1);
  EXPECT_EQ(e->getJSON(DESC_FULL),
            R"(root\e:{"desc":"E","value":"","type":"enum","def":"","options":["A","B"]})");
  testing::internal::CaptureStdout();
  e->reset();
  e->setValue("Z");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (Node Enum): Value Not found\nW (Node Enum): Value Not found\n");
  EXPECT_EQ(e->toString(), "");

  NodeEnum empty(nullptr, "x", "X", {}, "");
  EXPECT_EQ(empty.getDescription(), R"(,"def":"","options":[])");
  empty.edit(true);
  empty.toggle();
  EXPECT_EQ(empty.toString(), "");
}

TEST(NodeEnum, EncoderStopsAtTheEndsAndToggleWraps) {
  struct Case {
    const char* start;
    bool up;
    const char* edited;
    const char* toggled;
  } cases[] = {
      {"OFF", true, "6dB/oct", "6dB/oct"},
      {"OFF", false, "OFF", "6dB/oct"},
      {"12dB/oct", false, "6dB/oct", "24dB/oct"},
      {"24dB/oct", true, "24dB/oct", "OFF"},
  };
  for (const Case& c : cases) {
    NodeEnum e(nullptr, "e", "E", kSlopes, c.start);
    e.edit(c.up);
    EXPECT_EQ(e.toString(), c.edited) << c.start;
    NodeEnum f(nullptr, "f", "F", kSlopes, c.start);
    f.toggle();
    EXPECT_EQ(f.toString(), c.toggled) << c.start;
  }
  NodeEnum one(nullptr, "o", "O", {"Only"}, "x");
  one.edit(false);
  EXPECT_EQ(one.toString(), "Only");
}

TEST(NodeEnum, RepeatedOptionsCountFromTheLast) {
  NodeEnum e(nullptr, "e", "E", {"A", "B", "A"}, "A");
  EXPECT_EQ(e.getIndex(), 0);
  e.toggle();  // "A" stands at position 2: wraps to the first
  EXPECT_EQ(e.toString(), "A");
  e.edit(false);  // from position 2 down to "B"
  EXPECT_EQ(e.toString(), "B");
}

TEST(NodeEnum, WhichRoadsNotify) {
  FakeClock clock(100);
  Tree t;
  NodeOnOff* sw = new NodeOnOff(t.root, "Enable", "OFF");
  HookCounter::clear();
  sw->setOnChange(HookCounter::hook);
  struct Step {
    const char* what;
    void (*run)(NodeOnOff*);
    const char* after;
    int hooks;  // total so far
  } steps[] = {
      {"reset at the default", [](NodeOnOff* n) { n->reset(); }, "OFF", 1},
      {"edit down on OFF", [](NodeOnOff* n) { n->edit(false); }, "OFF", 2},
      {"setValue same", [](NodeOnOff* n) { n->setValue("OFF"); }, "OFF", 3},
      {"setByIndex same", [](NodeOnOff* n) { n->setByIndex(1); }, "OFF", 4},
      {"fromString same", [](NodeOnOff* n) { n->fromString("\"OFF\""); }, "OFF", 4},
      {"fromString other", [](NodeOnOff* n) { n->fromString("\"ON\""); }, "ON", 5},
      {"edit up on ON", [](NodeOnOff* n) { n->edit(true); }, "ON", 6},
      {"setValue unknown", [](NodeOnOff* n) { n->setValue("MAYBE"); }, "ON", 6},
      {"setByIndex out of range", [](NodeOnOff* n) { n->setByIndex(2); }, "ON", 6},
      {"toggle", [](NodeOnOff* n) { n->toggle(); }, "OFF", 7},
  };
  testing::internal::CaptureStdout();
  int64_t now = 100;
  int hooks = 0;
  for (const Step& s : steps) {
    int64_t before = sw->getTime();
    clock.set(++now);
    s.run(sw);
    EXPECT_EQ(sw->toString(), s.after) << s.what;
    EXPECT_EQ(HookCounter::of(sw), s.hooks) << s.what;
    bool notified = HookCounter::of(sw) > hooks;
    hooks = HookCounter::of(sw);
    EXPECT_EQ(sw->getTime(), notified ? now : before) << s.what;
  }
  testing::internal::GetCapturedStdout();
}

TEST(NodeOnOff, SwitchShape) {
  Tree t;
  NodeOnOff* enable = new NodeOnOff(t.root, "Enable", "OFF");
  NodeOnOff* flag = new NodeOnOff(t.root, "flag", "Flag", "ON");
  EXPECT_STREQ(enable->getName(), "on_off");
  EXPECT_STREQ(enable->getDisplayName(), "Enable");
  EXPECT_STREQ(enable->getType(), "enum");
  EXPECT_TRUE(flag->isValue(NodeOnOff::ON));
  EXPECT_EQ(flag->getIndex(), 0);
  EXPECT_EQ(enable->getDescription(), R"(,"def":"OFF","options":["ON","OFF"])");
  EXPECT_TRUE(enable->fromString("\"ON\""));
  EXPECT_FALSE(enable->fromString("\"ON\""));
  EXPECT_FALSE(enable->fromString("ON"));
}

TEST(NodeEnum, StoredTextMustBeAnOption) {
  struct Case {
    std::string file;
    bool taken;
    const char* value;
  } cases[] = {
      {"24dB/oct", true, "24dB/oct"},
      {std::string("6dB/oct\0junk", 12), true, "6dB/oct"},  // text ends at its terminator
      {"48dB/oct", false, "12dB/oct"},                      // default
      {"", false, "12dB/oct"},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeEnum* e = new NodeEnum(t.root, "slope", "Slope", kSlopes, "12dB/oct");
    e->setValue("OFF");
    HookCounter::clear();
    e->setOnChange(HookCounter::hook);
    EXPECT_EQ(e->restoreStorageData(c.file), c.taken) << c.file;
    EXPECT_EQ(e->toString(), c.value) << c.file;
    EXPECT_EQ(e->copyStorageData(), c.value);
    EXPECT_EQ(HookCounter::of(e), 0);
  }
  NodeEnum e(nullptr, "e", "E", kSlopes, "OFF");
  int size = 0;
  EXPECT_NE(e.getStorageData(&size), nullptr);
  EXPECT_EQ(size, -1);
}

}  // namespace
