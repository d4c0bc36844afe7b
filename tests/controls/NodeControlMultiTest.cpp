// The multi controller: its children, learning a MIDI controller, and driving linked parameters
// from the selected source between each link's minimum and maximum.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ControlHelpers.h"
#include "controls/NodeControlMulti.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeLink.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace {
using namespace ctltest;

class MultiTest : public RegistryTest {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    multi = new NodeControlMulti(tree.root, "multi1", "Control", channel, module, nullptr, 3);
    log = testing::internal::GetCapturedStdout();
  }
  // Sets the link k (0-based) to a target path (as clients write it, backslashes doubled).
  void link(int k, const std::string& path, float min = 0, float max = 100) {
    multi->getLinkNode(k)->setValue(path);
    multi->getMinNode(k)->setValue(min);
    multi->getMaxNode(k)->setValue(max);
  }

  TestSource ctrl{"ctrl", "Ctrl"};
  TestSource midi{"midi", "MIDI"};
  Tree tree;
  Node* app = tree.folder(tree.root, "app", "App");
  NodeFloat* gain = new NodeFloat(app, "gain", "Gain", 0, 10, 5, "", 0.5f, false, 1);
  NodeFloat* mix = new NodeFloat(app, "mix", "Mix", -50, 50, 0, "%", 0.5f, false, 1);
  NodeEnum* kind = new NodeEnum(app, "kind", "Kind", {"A", "B"}, "A");
  NodeEnum* channel = new NodeEnum(tree.root, "midi_a", "MIDI Address", {"0", "1", "2"}, "0");
  Node* module = tree.folder(app, "ctl1", "Controller 1");
  NodeControlMulti* multi = nullptr;
  std::string log;
};

TEST_F(MultiTest, ChildrenFollowTheRegisteredSources) {
  EXPECT_EQ(log,
            "I (NodeControlMulti): multi1 - detected source ctrl Ctrl\n"
            "I (NodeControlMulti): multi1 - detected source midi MIDI CC\n");
  std::vector<std::string> paths;
  for (Node* child : module->getChildren()) paths.push_back(child->getPath());
  EXPECT_EQ(paths, (std::vector<std::string>{"root\\app\\ctl1\\src", "root\\app\\ctl1\\lrn",
                                             "root\\app\\ctl1\\opt1_address", "root\\app\\ctl1\\_st",
                                             "root\\app\\ctl1\\lnk1", "root\\app\\ctl1\\lnk2",
                                             "root\\app\\ctl1\\lnk3"}));
  EXPECT_EQ(multi->getSourceNode()->getJSON(DESC_VALUE), "root\\app\\ctl1\\src:{\"value\":\"MIDI CC\"}");
  EXPECT_EQ(multi->getSourceNode()->getDescription(), ",\"def\":\"MIDI CC\",\"options\":[\"Ctrl\",\"MIDI CC\"]");
  EXPECT_EQ(multi->getAddressNode()->getJSON(DESC_FULL),
            "root\\app\\ctl1\\opt1_address:{\"desc\":\"Address\",\"value\":32.000000,\"type\":\"float\",\"min\":32.000000,"
            "\"max\":127.000000,\"def\":32.000000,\"unit\":\"\",\"shape\":0.500000,\"inv\":0,\"dec\":0}");
  EXPECT_EQ(multi->getStatusNode()->toString(), "0.0 %");
  Node* second = module->childrenAt(5);
  EXPECT_STREQ(second->getDisplayName(), "Link 2");
  EXPECT_EQ(second->getDescription(), ",\"item_type\":\"vfolder_tc\",\"def\":\"\"");
  std::vector<std::string> inLink;
  for (Node* child : second->getChildren()) inLink.push_back(std::string(child->getName()) + "/" + child->getDisplayName());
  EXPECT_EQ(inLink, (std::vector<std::string>{"min/Min Value", "max/Max Value", "lnk/Param"}));
  EXPECT_EQ(multi->getMaxNode(1)->getValue(), 100);

  // The controller itself carries no value; its line stays valid JSON.
  EXPECT_EQ(multi->getJSON(DESC_VALUE), "root\\multi1:{\"value\":\"\"}");
  EXPECT_TRUE(multi->fromString("anything"));
  EXPECT_EQ(multi->toString(), "");
  int size = 1;
  EXPECT_EQ(multi->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 0);

  // Without a MIDI source there is no address and the first source is the default.
  Control::clear();
  TestSource only("ctrl", "Ctrl");
  Node* other = tree.folder(app, "ctl2");
  testing::internal::CaptureStdout();
  auto* plain = new NodeControlMulti(tree.root, "multi2", "Control", nullptr, other, nullptr, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(plain->getAddressNode(), nullptr);
  EXPECT_EQ(plain->getSourceNode()->toString(), "Ctrl");
  EXPECT_EQ(other->childrenCount(), 4);  // src, lrn, _st, lnk1

  // Without any source nothing is made, and the children go under the controller's parent when
  // no folder is given.
  Control::clear();
  Node* holder = tree.folder(tree.root, "holder");
  testing::internal::CaptureStdout();
  new NodeControlMulti(holder, "multi3", "Control", channel, nullptr, nullptr, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (NodeControlMulti): No detected source\n");
  EXPECT_EQ(holder->childrenCount(), 1);
  TestSource late("ctrl", "Ctrl");
  new NodeControlMulti(holder, "multi4", "Control", channel, nullptr, nullptr, 1);
  EXPECT_EQ(holder->childrenCount(), 2 + 4);
}

TEST_F(MultiTest, AnalogSourceDrivesEveryLinkBetweenItsLimits) {
  multi->getSourceNode()->setValue("Ctrl");
  link(0, "root\\\\app\\\\gain");
  link(1, "root\\\\app\\\\mix", 80, 20);  // runs backwards
  link(2, "root\\\\app\\\\kind");           // no slider law: skipped
  struct Case {
    uint8_t value;
    float status;
    float gain;
    float mix;
  } cases[] = {{255, 100, 10, -30}, {0, 0, 0, 30}, {51, 20, 2, 18}};
  for (const Case& c : cases) {
    ctrl.emit({c.value});
    EXPECT_NEAR(multi->getStatusNode()->getValue(), c.status, 1e-4) << int(c.value);
    EXPECT_NEAR(gain->getValue(), c.gain, 1e-4) << int(c.value);
    EXPECT_NEAR(mix->getValue(), c.mix, 1e-3) << int(c.value);
    EXPECT_EQ(kind->toString(), "A");
  }
  // MIDI is not listened to while the analog source is selected.
  multi->getAddressNode()->setValue(40);
  midi.emit({0xB0, 40, 127});
  EXPECT_NEAR(gain->getValue(), 2, 1e-4);
  // An empty message is ignored.
  ctrl.emit({});
  EXPECT_NEAR(gain->getValue(), 2, 1e-4);
}

TEST_F(MultiTest, LearnsAControllerThenFollowsIt) {
  link(0, "root\\\\app\\\\gain");
  NodeOnOff* learn = multi->getLearnNode();
  learn->setValue("ON");
  // A controller below the address range cannot be kept: learning waits for another.
  midi.emit({0xB0, 7, 64});
  EXPECT_TRUE(learn->isValue("ON"));
  EXPECT_EQ(multi->getAddressNode()->getValue(), 32);
  // Another channel or another message kind teaches nothing.
  midi.emit({0xB1, 40, 64});
  midi.emit({0xC0, 40});
  EXPECT_TRUE(learn->isValue("ON"));
  midi.emit({0xB0, 40, 64});
  EXPECT_TRUE(learn->isValue("OFF"));
  EXPECT_EQ(multi->getAddressNode()->getValue(), 40);
  EXPECT_EQ(gain->getValue(), 5);  // learning moves nothing
  EXPECT_EQ(multi->getStatusNode()->getValue(), 0);

  struct Case {
    Bytes message;
    float gain;
  } cases[] = {
      {{0xB0, 40, 127}, 10}, {{0xB0, 41, 0}, 10},  {{0xB1, 40, 0}, 10},  {{0xB0, 40, 0}, 0},
      {{0xB0, 40}, 0},       {{0xB0, 40, 64}, 5.03937f},
  };
  for (const Case& c : cases) {
    midi.emit(c.message);
    EXPECT_NEAR(gain->getValue(), c.gain, 1e-4) << int(c.message[1]);
  }
  EXPECT_NEAR(multi->getStatusNode()->getValue(), 50.3937f, 1e-3);
  // The analog source is not listened to while MIDI is selected.
  ctrl.emit({255});
  EXPECT_NEAR(gain->getValue(), 5.03937f, 1e-4);
  // Without a channel node MIDI drives nothing.
  Control::clear();
  TestSource m("midi", "MIDI");
  testing::internal::CaptureStdout();
  auto* deaf = new NodeControlMulti(tree.root, "deaf", "Control", nullptr, tree.folder(app, "x"), nullptr, 1);
  testing::internal::GetCapturedStdout();
  deaf->getLinkNode(0)->setValue("root\\\\app\\\\gain");
  deaf->getAddressNode()->setValue(40);
  m.emit({0xB0, 40, 0});
  EXPECT_NEAR(gain->getValue(), 5.03937f, 1e-4);
}

TEST(MultiPresetTest, LearnStaysOutOfPresets) {
  Control::clear();
  TempDir home;
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  HostProfile::reload();
  Storage::resetForTest();
  {
    TestSource ctrl("ctrl", "Ctrl");
    Tree tree;
    auto* list = new NodeList(tree.root, "presets", "Presets", "pst", 4096, 2);
    Node* app = tree.folder(tree.root, "app");
    auto* preset = new NodePreset(app, "preset", "Preset", "", list);
    Node* module = tree.folder(app, "ctl1");
    testing::internal::CaptureStdout();
    new NodeControlMulti(tree.root, "multi1", "Control", nullptr, module, preset, 1);
    testing::internal::GetCapturedStdout();
    std::string text = preset->presetToString();
    EXPECT_EQ(text.find("ctl1\\lrn"), std::string::npos) << text;
    EXPECT_NE(text.find("ctl1\\src"), std::string::npos) << text;
    EXPECT_NE(text.find("ctl1\\lnk1\\max"), std::string::npos) << text;
  }
  Storage::resetForTest();
  unsetenv("PEDALYARD_HOME");
  HostProfile::reload();
  Control::clear();
}

}  // namespace
