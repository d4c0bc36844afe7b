// MIDI control nodes: a control change moving a float or an enumeration on the selected channel, a
// program change selecting a preset slot, the tempo measured from clock, and their values as
// clients write and the store keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ControlHelpers.h"
#include "controls/NodeControlMidiCC.h"
#include "controls/NodeControlMidiPC.h"
#include "controls/NodeControlMidiTempo.h"
#include "controls/SourceMidi.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeList.h"
#include "nodes/NodeParList.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace {
using namespace ctltest;

std::vector<const char*> numbers(int first, int count) {
  static std::vector<std::string> texts;
  static std::vector<const char*> all;
  if (texts.empty())
    for (int i = 0; i <= 16; ++i) texts.push_back(std::to_string(i));
  std::vector<const char*> out;
  for (int i = first; i < first + count; ++i) out.push_back(texts[static_cast<size_t>(i)].c_str());
  return out;
}

// Counts change notices.
int notices = 0;
void notice(Node*) { ++notices; }

class MidiControlTest : public RegistryTest {
 protected:
  void SetUp() override { notices = 0; }
  TestSource midi{"midi", "MIDI"};
  Tree tree;
  Node* app = tree.folder(tree.root, "app", "App");
  NodeFloat* level = new NodeFloat(app, "level", "Level", -20, 20, 0, "dB", 0.5f, false, 1);
  NodeEnum* mode = new NodeEnum(app, "mode", "Mode", {"A", "B", "C", "D"}, "B");
  // Channels "1".."16" with "1" selected.
  NodeEnum* channel = new NodeEnum(tree.root, "ch", "Channel", numbers(1, 16), "1");
};

TEST_F(MidiControlTest, ControlChangeMovesItsTargetOnItsChannel) {
  testing::internal::CaptureStdout();
  auto* toLevel = new NodeControlMidiCC(tree.root, "_cc7", "Midi CC", level, 7, channel);
  auto* toMode = new NodeControlMidiCC(tree.root, "_cc8", "Midi CC", mode, 8, channel);
  new NodeControlMidiCC(tree.root, "_cc9", "Midi CC", nullptr, 9, channel);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (MIDI_CC): MIDI CC 7 - root\\app\\level Level\nI (MIDI_CC): MIDI CC 8 - root\\app\\mode Mode\n");
  struct Case {
    Bytes message;
    float level;
    const char* mode;
  } cases[] = {
      {{0xB0, 7, 127}, 20, "B"},    {{0xB0, 7, 0}, -20, "B"},   {{0xB0, 7, 64}, 0.15748f, "B"},
      {{0xB1, 7, 127}, 0.15748f, "B"},  // another channel
      {{0xB0, 6, 127}, 0.15748f, "B"},  // another controller
      {{0xB0, 7, 0xFF}, 20, "B"},       // the value masked to 7 bits
      {{0x90, 7, 10}, 20, "B"},         {{0xB0, 7}, 20, "B"},  {{0xB0, 9, 1}, 20, "B"},
      {{0xB0, 8, 127}, 20, "A"},  // high values select the first option
      {{0xB0, 8, 0}, 20, "D"},    {{0xB0, 8, 64}, 20, "B"},   {{0xB0, 8, 95}, 20, "B"},
      {{0xB0, 8, 96}, 20, "A"},
  };
  for (const Case& c : cases) {
    midi.emit(c.message);
    EXPECT_NEAR(level->getValue(), c.level, 1e-4) << int(c.message[0]) << " " << int(c.message[1]);
    EXPECT_EQ(mode->toString(), c.mode) << int(c.message[2]);
  }
  // A repeated value leaves an enumeration alone: no notice, so no fade of a block's switch.
  mode->setOnChange(notice);
  notices = 0;
  midi.emit({0xB0, 8, 127});
  midi.emit({0xB0, 8, 120});
  EXPECT_EQ(notices, 0);
  midi.emit({0xB0, 8, 0});
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(toLevel->getJSON(DESC_FULL),
            "root\\_cc7:{\"desc\":\"Midi CC\",\"value\":7,\"type\":\"ctrl\",\"ref\":\"root\\\\app\\\\level\",\"src\":\"midicc\"}");
  EXPECT_EQ(toMode->toString(), "8");
}

TEST_F(MidiControlTest, ChannelRuleCountsFromTheChannelNodesFirstOption) {
  NodeEnum* zeroBased = new NodeEnum(tree.root, "z", "Z", numbers(0, 16), "0");
  NodeEnum* named = new NodeEnum(tree.root, "n", "N", {"Omni", "1", "2"}, "Omni");
  struct Case {
    NodeEnum* channel;
    const char* selected;
    uint8_t status;
    bool taken;
  } cases[] = {
      {zeroBased, "0", 0xB0, true},  {zeroBased, "0", 0xB1, false}, {zeroBased, "15", 0xBF, true},
      {channel, "1", 0xB0, true},    {channel, "16", 0xBF, true},   {channel, "2", 0xB0, false},
      {named, "Omni", 0xB0, false},  {named, "2", 0xB1, true},      {nullptr, "", 0xB0, false},
  };
  for (const Case& c : cases) {
    Control::clear();
    TestSource source("midi", "MIDI");
    level->setValue(0);
    if (c.channel != nullptr) c.channel->setValue(c.selected);
    NodeControlMidiCC cc(nullptr, "cc", "CC", level, 7, c.channel);
    testing::internal::CaptureStdout();
    source.emit({c.status, 7, 127});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(level->getValue() == 20, c.taken) << c.selected << " " << int(c.status);
  }
}

TEST_F(MidiControlTest, ControllerNumberIsAValueZeroTo127) {
  auto* cc = new NodeControlMidiCC(tree.root, "_cc1", "Midi CC", nullptr, 1, channel);
  cc->setOnChange(notice);
  struct Case {
    const char* text;
    bool accepted;
    int number;
  } cases[] = {{"64", true, 64},  {" +12xyz", true, 12}, {"0", true, 0},       {"127", true, 127},
               {"128", false, 127}, {"-1", false, 127},  {"abc", false, 127}, {"", false, 127},
               {"99999999999999999999", false, 127},      {"127", true, 127}};
  int expectedNotices = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(cc->fromString(c.text), c.accepted) << c.text;
    EXPECT_EQ(cc->getCC(), c.number) << c.text;
    if (c.accepted) ++expectedNotices;
    EXPECT_EQ(notices, expectedNotices) << c.text;
  }
  EXPECT_EQ(cc->getValueJSON(), "\"value\":127");
  cc->reset();
  EXPECT_EQ(cc->getCC(), 1);

  int size = 0;
  EXPECT_NE(cc->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 4);
  cc->fromString("42");
  int stored = 0;
  std::memcpy(&stored, cc->copyStorageData().data(), 4);
  EXPECT_EQ(stored, 42);
  auto word = [](int v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  EXPECT_TRUE(cc->restoreStorageData(word(100)));
  EXPECT_EQ(cc->getCC(), 100);
  EXPECT_FALSE(cc->restoreStorageData(word(300)));  // outside 0..127: the default
  EXPECT_EQ(cc->getCC(), 1);
  EXPECT_FALSE(cc->restoreStorageData(word(5) + "x"));
  EXPECT_EQ(cc->getCC(), 1);
}

TEST_F(MidiControlTest, TempoFromClockOver2Seconds) {
  FakeClock clock(5000000);
  auto* tempo = new NodeControlMidiTempo(tree.root, "tmp", "Tempo", nullptr);
  tempo->setOnChange(notice);
  EXPECT_EQ(tempo->getTempo(), 0);
  auto tick = [&](int64_t gap) {
    clock.advance(gap);
    midi.emit({0xF8});
  };
  tick(20833);  // the first gap counts
  for (int i = 1; i < 96; ++i) tick(20833);
  EXPECT_EQ(tempo->getTempo(), 0);  // 96 gaps are 1.99997 s: not yet
  tick(20833);
  EXPECT_NEAR(tempo->getTempo(), 120.0f, 0.01f);
  EXPECT_EQ(notices, 1);
  // Only a lone clock byte counts.
  midi.emit({0xF8, 0xF8});
  midi.emit({0xFA});

  // A pause of more than 0.5 s restarts the count: the gap before it is not measured.
  for (int i = 0; i < 60; ++i) tick(10417);
  tick(600000);
  for (int i = 0; i < 192; ++i) tick(10417);  // 240 BPM
  EXPECT_NEAR(tempo->getTempo(), 240.0f, 0.05f);
  EXPECT_EQ(notices, 2);
  // Over an hour of silence restarts the count too (the gap must not wrap to a short one).
  tick((int64_t{1} << 32) + 400000);
  for (int i = 0; i < 170; ++i) tick(10417);
  EXPECT_NEAR(tempo->getTempo(), 240.0f, 0.05f);
  EXPECT_EQ(notices, 2);

  EXPECT_TRUE(tempo->fromString("98.5"));
  EXPECT_EQ(tempo->toString(), "98.500000");
  EXPECT_EQ(tempo->getValueJSON(), "\"value\":98.500000");
  for (const char* bad : {"", "fast", "nan", "inf", "1e99"}) EXPECT_FALSE(tempo->fromString(bad)) << bad;
  EXPECT_EQ(tempo->getTempo(), 98.5f);
  float nan = NAN;
  EXPECT_FALSE(tempo->restoreStorageData(std::string(reinterpret_cast<const char*>(&nan), 4)));
  EXPECT_EQ(tempo->getTempo(), 0);
  tempo->fromString("77");
  float stored = 0;
  std::memcpy(&stored, tempo->copyStorageData().data(), 4);
  EXPECT_EQ(stored, 77);
  tempo->reset();
  EXPECT_EQ(tempo->getTempo(), 0);
  EXPECT_EQ(tempo->getDescription(), ",\"src\":\"midick\"");
}

// Program changes select slots of a list; the list lives on a temporary home.
class ProgramChangeTest : public MidiControlTest {
 protected:
  void SetUp() override {
    MidiControlTest::SetUp();
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    list = new NodeList(tree.root, "presets", "Presets", "pst", 16, 6);
    selector = new NodeParList(app, "preset", "Preset", "", list);
    std::vector<uint8_t> data(16, 1);
    for (auto [i, name] : {std::pair{0, "Clean"}, std::pair{2, "Lead"}, std::pair{5, "Last"}})
      list->setElementAt(i, name, data.data());
  }
  void TearDown() override {
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  TempDir home;
  NodeList* list = nullptr;
  NodeParList* selector = nullptr;
};

TEST_F(ProgramChangeTest, ProgramSelectsTheFirstMatchingNamedSlot) {
  auto* pc = new NodeControlMidiPC(tree.root, "cpst", "Midi PC", selector, 0, channel);
  EXPECT_EQ(pc->toString(), "[0,1,2,3,4,5]");
  struct Case {
    Bytes message;
    const char* selected;
  } cases[] = {
      {{0xC0, 2}, "Lead"},  {{0xC0, 1}, "Lead"},   // an empty slot selects nothing
      {{0xC0, 5}, "Last"},  {{0xC1, 0}, "Last"},   // another channel
      {{0xC0, 9}, "Last"},  {{0xC0, 0, 0}, "Last"}, {{0xB0, 0}, "Last"}, {{0xC0, 0}, "Clean"},
  };
  for (const Case& c : cases) {
    midi.emit(c.message);
    EXPECT_EQ(selector->getValue(), c.selected) << int(c.message[0]) << " " << int(c.message[1]);
  }
  // The first element with the number wins.
  EXPECT_TRUE(pc->fromString("[7,8,7,8,9,10]"));
  midi.emit({0xC0, 7});
  EXPECT_EQ(selector->getValue(), "Clean");
  midi.emit({0xC0, 8});
  EXPECT_EQ(selector->getValue(), "Clean");  // element 1 is empty; element 3 is not looked at

  auto* none = new NodeControlMidiPC(tree.root, "none", "None", selector, -1, channel);
  EXPECT_EQ(none->toString(), "[-1,-1,-1,-1,-1,-1]");
  auto* shifted = new NodeControlMidiPC(tree.root, "shift", "Shift", selector, 10, channel);
  EXPECT_EQ(shifted->toString(), "[10,11,12,13,14,15]");
  EXPECT_EQ(pc->getDescription(), ",\"ref\":\"root\\\\app\\\\preset\",\"src\":\"midipc\"");
}

TEST_F(ProgramChangeTest, TableTextMustHoldEveryElement) {
  auto pc = std::make_unique<NodeControlMidiPC>(nullptr, "cpst", "Midi PC", selector, 0, channel);
  pc->setOnChange(notice);
  struct Case {
    const char* text;
    bool accepted;
    const char* table;
  } cases[] = {
      {"[3,4,5,6,7,8]", true, "[3,4,5,6,7,8]"},
      {"[-1,200,5,6,7,-9]", true, "[-1,200,5,6,7,-9]"},  // numbers are taken as they are
      {"[1,2,3,4,5]", false, "[-1,200,5,6,7,-9]"},
      {"[1,2,3,4,5,6,7]", false, "[-1,200,5,6,7,-9]"},
      {"[1,2,x,4,5,6]", false, "[-1,200,5,6,7,-9]"},
      {"[1,2,3,4,5,6", false, "[-1,200,5,6,7,-9]"},
      {"1,2,3,4,5,6]", false, "[-1,200,5,6,7,-9]"},
      {"[1,2,3,4,5,]", false, "[-1,200,5,6,7,-9]"},
      {"[1,2,3,4,5,6]x]", false, "[-1,200,5,6,7,-9]"},
      {"[1, 2,3,4,5,6]", false, "[-1,200,5,6,7,-9]"},
      {"[99999999999,2,3,4,5,6]", false, "[-1,200,5,6,7,-9]"},
      {"", false, "[-1,200,5,6,7,-9]"},
  };
  int expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(pc->fromString(c.text), c.accepted) << c.text;
    EXPECT_EQ(pc->toString(), c.table) << c.text;
    EXPECT_EQ(notices, ++expected) << c.text;  // refused texts stamp a change too
  }
  EXPECT_EQ(pc->getValueJSON(), "\"value\":[-1,200,5,6,7,-9]");

  // Stored: 4 bytes per element; at load every number outside 0..127 becomes -1.
  std::string stored = pc->copyStorageData();
  ASSERT_EQ(stored.size(), 24u);
  pc->reset();
  EXPECT_EQ(pc->toString(), "[0,1,2,3,4,5]");
  EXPECT_TRUE(pc->restoreStorageData(stored));
  pc->onLoad();
  EXPECT_EQ(pc->toString(), "[-1,-1,5,6,7,-1]");
  EXPECT_TRUE(pc->restoreStorageData(stored.substr(0, 8)));
  EXPECT_EQ(pc->toString(), "[-1,200,0,0,0,0]");
  EXPECT_FALSE(pc->restoreStorageData(stored + "1234"));

  // The store round trip through the storage service.
  pc->fromString("[9,8,7,6,5,4]");
  EXPECT_EQ(Storage::addItem(pc.get()), 0);  // no file yet: written from memory
  pc.reset();
  Storage::resetForTest();
  auto again = std::make_unique<NodeControlMidiPC>(nullptr, "cpst", "Midi PC", selector, 0, channel);
  EXPECT_EQ(Storage::addItem(again.get()), 1);
  EXPECT_EQ(again->toString(), "[9,8,7,6,5,4]");
}

TEST_F(MidiControlTest, WireToParameterThroughTheMidiSource) {
  Control::clear();
  Pty pty;
  SourceMidi source("midi", "MIDI", pty.path.c_str(), 0, 0);
  testing::internal::CaptureStdout();
  new NodeControlMidiCC(tree.root, "_cc7", "Midi CC", level, 7, channel);
  new NodeControlMidiCC(tree.root, "_cc8", "Midi CC", mode, 8, channel);
  source.tasks();
  pty.write({0xB0, 7, 127, 0xF8, 8, 0});  // running status with a clock in between
  for (int i = 0; i < 200 && mode->toString() != "D"; ++i) {
    source.tasks();
    usleep(1000);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(level->getValue(), 20);
  EXPECT_EQ(mode->toString(), "D");
  EXPECT_EQ(pty.read(6), (Bytes{0xB0, 7, 127, 0xF8, 8, 0}));
}

}  // namespace
