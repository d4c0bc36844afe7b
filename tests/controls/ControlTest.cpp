#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/Control.h"
#include "controls/NodeControl.h"
#include "controls/Source.h"
#include "nodes/NodeItem.h"

namespace {
struct Received {
  std::string control;
  std::string source;
  std::vector<uint8_t> bytes;
};
std::vector<Received> received;

class RecordingControl : public NodeControl {
 public:
  RecordingControl(Node* parent, const char* key, Node* ref, const char* source)
      : NodeControl(parent, key, key, ref, source, "cc") {}
  void fromSource(const char* src, uint8_t* data, int len) override {
    received.push_back({getName(), src, std::vector<uint8_t>(data, data + len)});
  }
  bool fromString(std::string) override { return false; }
  std::string toString() override { return ""; }
  std::string getValueJSON() override { return "\"value\":0"; }
  void reset() override {}
  void* getStorageData(int* size) override {
    *size = 0;
    return nullptr;
  }
};

class CountingSource : public Source {
 public:
  using Source::Source;
  void tasks() override { ++polls; }
  int polls = 0;
};

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Control::clear();
    received.clear();
  }
  void TearDown() override { Control::clear(); }
  NodeItem root{nullptr, "root", "", "", "system"};
};
}  // namespace

TEST_F(ControlTest, RegistryByNameOnceAndInNameOrder) {
  testing::internal::CaptureStdout();
  CountingSource midi("midi", "MIDI");
  CountingSource ctrl("ctrl", "Ctrl");
  CountingSource duplicate("midi", "Other");
  CountingSource anonymous(nullptr, "None");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Control): add source: midi \nI (Control): add source: ctrl \n");
  EXPECT_EQ(Control::listSources(), (std::vector<std::string>{"ctrl", "midi"}));
  EXPECT_EQ(Control::getSource("midi"), &midi);
  EXPECT_EQ(Control::getSource("none"), nullptr);
  Control::tasks();
  Control::tasks();
  EXPECT_EQ(midi.polls, 2);
  EXPECT_EQ(ctrl.polls, 2);
  EXPECT_EQ(duplicate.polls, 0);
}

TEST_F(ControlTest, MessagesReachEveryLinkedControlOnce) {
  CountingSource midi("midi", "MIDI");
  testing::internal::CaptureStdout();
  RecordingControl a(&root, "a", nullptr, "midi");
  RecordingControl b(&root, "b", nullptr, "midi");
  RecordingControl lost(&root, "lost", nullptr, "none");
  RecordingControl unlinked(&root, "unlinked", nullptr, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (Control): source none not found\n");
  Control::linkSource("midi", &a);  // a second link changes nothing

  uint8_t message[3] = {0xB0, 7, 100};
  midi.send(message, 3);
  ASSERT_EQ(received.size(), 2u);
  for (const auto& r : received) {
    EXPECT_EQ(r.source, "midi");
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0xB0, 7, 100}));
  }
  EXPECT_NE(received[0].control, received[1].control);
}

TEST_F(ControlTest, ReceiveHookRunsAfterTheMessage) {
  CountingSource midi("midi", "MIDI");
  RecordingControl a(&root, "a", nullptr, "midi");
  static int hooked = 0;
  static size_t seenWhenHooked = 0;
  hooked = 0;
  a.setOnReceive([](NodeControl*) {
    ++hooked;
    seenWhenHooked = received.size();
  });
  a.setOnReceive(nullptr);  // ignored: the hook stays
  uint8_t clock = 0xF8;
  midi.send(&clock, 1);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(seenWhenHooked, 1u);
}

TEST_F(ControlTest, DescriptionNamesTargetAndSource) {
  NodeItem app(&root, "app", "Application", "", "system");
  NodeItem gain(&app, "gain", "Gain", "", "string");
  RecordingControl withRef(&root, "c1", &gain, "");
  RecordingControl withoutRef(&root, "c2", nullptr, "");
  EXPECT_EQ(withRef.getDescription(), ",\"ref\":\"root\\\\app\\\\gain\",\"src\":\"cc\"");
  EXPECT_EQ(withoutRef.getDescription(), ",\"src\":\"cc\"");
  EXPECT_STREQ(withRef.getType(), "ctrl");
}
