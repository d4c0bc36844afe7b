// The top of the tree in both start modes, its accessors, and the clock.
#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>
#include <vector>

#include "SystemFixture.h"
#include "nodes/NodeItem.h"
#include "nodes/Security.h"
#include "nodes/Time.h"
#include "porting/DeviceIdentity.h"
#include "porting/Update.h"

namespace {
std::vector<std::string> childKeys(Node* node) {
  std::vector<std::string> keys;
  for (Node* child : node->getChildren()) keys.push_back(child->getName());
  return keys;
}

using SystemTree = SystemFixture;
}  // namespace

TEST_F(SystemTree, AccessorsBeforeInitialize) {
  struct Case {
    const char* name;
    bool (*call)();
    const char* message;
  } cases[] = {
      {"root", [] { return System::rootNode() == nullptr; },
       "ERROR (System): System must be initialized before using root node\n"},
      {"app", [] { return System::appNode() == nullptr; },
       "ERROR (System): System must be initialized before using app node\n"},
      {"sys", [] { return System::systemNode() == nullptr; },
       "ERROR (System): System must be initialized before using system node\n"},
      {"name", [] { return System::getName().empty(); },
       "ERROR (System): System must be initialized before getting name\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c.call()) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
  }
}

TEST_F(SystemTree, NormalAndUpdateModeShapes) {
  struct Case {
    bool updateMode;
    std::vector<std::string> sysKeys;
  } cases[] = {
      {false, {"_name", "alias", "_arch", "_author", "_ver", "_logo", "pwd", "temp_unit"}},
      {true, {"_name", "alias", "_arch", "_upd", "_author", "_ver", "_logo", "pwd", "temp_unit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.updateMode ? "update mode" : "normal mode");
    System::resetForTest();
    initialize(c.updateMode);
    EXPECT_TRUE(Update::isEnabled());
    EXPECT_EQ(Update::isRecovery(), c.updateMode);
    Node* root = System::rootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(childKeys(root), (std::vector<std::string>{"app", "sys"}));
    EXPECT_EQ(System::appNode(), root->childrenAt(0));
    EXPECT_EQ(System::systemNode(), root->childrenAt(1));
    EXPECT_EQ(childKeys(System::systemNode()), c.sysKeys);
    EXPECT_EQ(System::appNode()->childrenCount(), 0);
    EXPECT_EQ(System::getName(), "Kavro Device");
    EXPECT_EQ(System::getID(), DeviceIdentity::id());
    Node* alias = root->pathToNode("root\\sys\\alias");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->getPath(), "root\\sys\\alias");
    // The alias and the password are persisted; the other texts are rebuilt at every start.
    for (const char* key : {"alias", "pwd", "temp_unit"})
      EXPECT_EQ(root->pathToNode(std::string("root\\sys\\") + key)->getStorageStatus(), Storable::IN_SYNC) << key;
    for (const char* key : {"_name", "_arch", "_author"})
      EXPECT_EQ(root->pathToNode(std::string("root\\sys\\") + key)->getStorageStatus(), Storable::NOT_LOADED) << key;
  }
}

TEST_F(SystemTree, InitializeBuildsOneTree) {
  initialize(false);
  Node* root = System::rootNode();
  System::initialize("kt0712");
  EXPECT_EQ(System::rootNode(), root);
  EXPECT_EQ(System::systemNode()->childrenCount(), 8);
  // The application may rename the unit.
  static_cast<NodeItem*>(root->pathToNode("root\\sys\\_name"))->setValue("Stage unit");
  EXPECT_EQ(System::getName(), "Stage unit");
  // A remote client may write the alias but not the read-only texts.
  EXPECT_TRUE(root->parseJSON("root\\sys\\alias:{\"value\":\"Left board\"}"));
  EXPECT_FALSE(root->parseJSON("root\\sys\\_name:{\"value\":\"x\"}"));
  EXPECT_TRUE(Security::checkToken("", "")) << "no password set";
}

TEST(Time, WallClockAndNoSynchronisation) {
  Time::initialize();
  Time::tasks();
  timeval now;
  gettimeofday(&now, nullptr);
  int64_t wall = int64_t{now.tv_sec} * 1000000 + now.tv_usec;
  EXPECT_LT(std::llabs(Time::getTime() - wall), 2000000);
  EXPECT_FALSE(Time::hasTime());
}
