// Assignment slots: block paths kept with doubled backslashes (valid inside a node line), and
// paths in either form named, resolved and restored.
#include <gtest/gtest.h>

#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "tests/nodes/SystemFixture.h"
#include "ui/AssignSlot.h"

namespace {

class AssignSlotTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    initialize(false);
    delay = new NodeItem(System::appNode(), "delay", "Delay", "", "hfolder");
    new NodeOnOff(delay, "Enable", "OFF");
    slot = new NodeAssign(System::rootNode(), "assign1", "assing1");
  }
  Node* delay = nullptr;
  NodeAssign* slot = nullptr;
};

TEST_F(AssignSlotTest, StoresTheDoubledFormAndNamesEitherForm) {
  ASSERT_EQ(delay->getPath(), "root\\app\\delay");
  const std::string doubled = "root\\\\app\\\\delay";
  EXPECT_EQ(AssignSlot::storedPath(delay), doubled);
  slot->setValue(AssignSlot::storedPath(delay));
  // The node line carries a valid JSON text that reads back as the path.
  EXPECT_EQ(slot->getJSON(DESC_VALUE), "root\\assign1:{\"value\":\"" + doubled + "\"}");

  for (const std::string& text : {doubled, std::string("root\\app\\delay")}) {
    SCOPED_TRACE(text);
    slot->setValue(text);
    EXPECT_TRUE(AssignSlot::names(slot, delay));
    EXPECT_EQ(AssignSlot::resolve(slot, System::appNode()), delay);
  }
  slot->setValue("root\\\\app\\\\delay\\\\on_off");
  EXPECT_FALSE(AssignSlot::names(slot, delay));
  slot->setValue("");
  EXPECT_FALSE(AssignSlot::names(slot, delay));
  EXPECT_EQ(AssignSlot::resolve(slot, System::appNode()), nullptr);
}

TEST_F(AssignSlotTest, AStoredPathInEitherFormIsKeptDoubled) {
  struct Case {
    const char* stored;
    const char* kept;
    bool accepted;
  } cases[] = {
      {"root\\app\\delay", "root\\\\app\\\\delay", true},
      {"root\\\\app\\\\delay", "root\\\\app\\\\delay", true},
      {"", "", true},
      {"root\\app\\\"delay", "", false},  // a quote would break the node line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(slot->restoreStorageData(c.stored), c.accepted);
    EXPECT_EQ(slot->getValue(), c.kept);
  }
}

}  // namespace
