// The storage step runs on the event thread while start-up code registers items and other threads
// change values and check tokens. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodePassword.h"
#include "nodes/Security.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace {
// Each test gets a fresh temporary home and cleared Storage and Security state, so files and
// settings from one test never reach the next.
class StorageThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable is set before HostProfile::reload so that the reloaded profile reads the
    // temporary home.
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    Security::resetForTest();
  }
  void TearDown() override {
    Security::resetForTest();
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  TempDir home;
  Tree tree;
};
}  // namespace

TEST_F(StorageThreads, ItemsRegisteredAndChangedWhileTheStepRuns) {
  // The tree's shape is settled before the threads start, as at the unit's start-up.
  std::vector<NodeFloat*> floats;
  std::vector<NodeItem*> texts;
  // A deque keeps earlier strings in place as new ones are added, so the c_str pointers handed to
  // the nodes stay valid.
  std::deque<std::string> keys;  // keys are not copied by the nodes
  for (int i = 0; i < 60; ++i) {
    char key[8];
    snprintf(key, sizeof(key), "f%d", i);
    floats.push_back(new NodeFloat(tree.root, keys.emplace_back(key).c_str(), "F", 0, 1000, 0, "", 0.5f, false));
    snprintf(key, sizeof(key), "t%d", i);
    texts.push_back(new NodeItem(tree.root, keys.emplace_back(key).c_str(), "T", "", "string"));
  }

  std::atomic<bool> stop{false};
  // Holds how many index pairs are fully added; it is stored only after both the float and the
  // text at that index are registered.
  std::atomic<int> registered{0};
  std::thread event([&] {
    while (!stop.load()) Storage::tasks();
  });
  std::thread startUp([&] {
    for (size_t i = 0; i < floats.size(); ++i) {
      Storage::addItem(floats[i]);
      Storage::addItem(texts[i]);
      registered.store(static_cast<int>(i + 1));
    }
  });
  std::thread writer([&] {
    for (int round = 0; round < 3000; ++round) {
      int n = registered.load();
      if (n == 0) continue;
      // The writer picks only indexes that are already registered; for example, round 7 with n = 3
      // picks index 1.
      size_t i = static_cast<size_t>(round % n);
      floats[i]->setValue(static_cast<float>(round % 1000));
      // Text lengths run from 0 to 299, so empty and longer values are both written.
      texts[i]->setValue(std::string(static_cast<size_t>(round % 300), 'a' + static_cast<char>(round % 26)));
    }
  });
  startUp.join();
  writer.join();
  stop.store(true);
  event.join();

  // Every value ends up in its file.
  std::vector<Node*> all(floats.begin(), floats.end());
  all.insert(all.end(), texts.begin(), texts.end());
  // Runs storage steps until every node is IN_SYNC, but always at least all.size() + 2 steps, with
  // 200000 steps as the upper limit.
  for (int step = 0; step < 200000; ++step) {
    bool pending = false;
    for (Node* node : all) pending |= node->getStorageStatus() != Storable::IN_SYNC;
    if (!pending && step > static_cast<int>(all.size()) + 1) break;
    Storage::tasks();
  }
  for (Node* node : all) {
    std::string file = readFile(home.file(std::string("storage/") + node->getStorageId()));
    std::string expected = node->copyStorageData();
    // For text items, the expected file is the data followed by one NUL byte.
    if (dynamic_cast<NodeItem*>(node) != nullptr) expected += '\0';
    EXPECT_EQ(file, expected) << node->getName();
  }
}

TEST_F(StorageThreads, TokensCheckedWhileThePasswordChanges) {
  Node* sys = tree.folder(tree.root, "sys", "System", "system");
  Security::initialize(sys);
  // The node at root\sys\pwd is cast to NodePassword without a check.
  NodePassword* password = static_cast<NodePassword*>(tree.root->pathToNode("root\\sys\\pwd"));
  const std::string token = Security::generateToken();
  // This is the answer a client would send for the password "first".
  const std::string answer = Security::generateHash("first" + token);
  std::atomic<bool> stop{false};
  std::thread remote([&] {
    while (!stop.load()) {
      // Either password may be set at this moment; the answer for "first" passes only with it.
      bool accepted = Security::checkToken(token, answer);
      (void)accepted;
      // Results are thrown away here; this thread only adds concurrent reads.
      Security::hasPassword();
    }
  });
  std::thread event([&] {
    while (!stop.load()) Storage::tasks();
  });
  // Odd i sets "first" and even i sets "second"; the last pass, i = 1999, sets "first".
  for (int i = 0; i < 2000; ++i) password->fromString(i % 2 ? "\"first\"" : "\"second\"");
  stop.store(true);
  remote.join();
  event.join();
  // With all threads joined, the same token is checked against each password in turn.
  password->fromString("\"first\"");
  EXPECT_TRUE(Security::checkToken(token, answer));
  password->fromString("\"second\"");
  EXPECT_FALSE(Security::checkToken(token, answer));
}
