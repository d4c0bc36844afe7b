// Action nodes: which writes queue an action, the state clients see while it waits and runs, and
// the action task running queued actions one per 50 ms in queue order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeAction.h"

namespace {
using Clock = std::chrono::steady_clock;

// Polls until the condition holds or 5 s have passed.
template <typename Condition>
bool waitFor(Condition condition) {
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void count(void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }

TEST(NodeActionTest, OnlyRunnableTypesTakeRun) {
  Tree tree;
  std::atomic<int> calls{0};
  auto* other = new NodeAction(tree.root, "other", "Other", "link", count, &calls);
  auto* smp = new NodeAction(tree.root, "smp", "Do", "smp", count, &calls);
  other->setOnChange(HookCounter::hook);
  HookCounter::clear();
  for (const char* text : {"run", "idle", "go", ""}) EXPECT_FALSE(other->setValue(text)) << text;
  other->edit(true);
  other->edit(false);
  EXPECT_FALSE(other->fromString("\"run\""));
  EXPECT_EQ(other->getValue(), "idle");
  EXPECT_EQ(HookCounter::of(other), 0);
  // "idle" is never written, and texts other than "run" are refused, on every road.
  for (const char* text : {"idle", "Run", "run "}) EXPECT_FALSE(smp->setValue(text)) << text;
  for (const char* text : {"run", "\"run", "\"", "\"idle\""}) EXPECT_FALSE(smp->fromString(text)) << text;
  EXPECT_EQ(smp->getValue(), "idle");

  // exec runs only runnable types, and always ends in "idle" with a notice.
  other->exec();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(HookCounter::of(other), 1);
  smp->exec();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(smp->getValue(), "idle");
}

TEST(NodeActionTest, LineShowsStateAndTypeButNoText) {
  Tree tree;
  auto* action = new NodeAction(tree.root, "wipe", "Wipe", "smp_cfm", nullptr, nullptr);
  EXPECT_EQ(action->getJSON(DESC_FULL),
            "root\\wipe:{\"desc\":\"Wipe\",\"value\":\"idle\",\"type\":\"action\",\"action_type\":\"smp_cfm\"}");
  EXPECT_EQ(action->toString(), "");
  EXPECT_STREQ(action->getActionType(), "smp_cfm");
  EXPECT_FALSE(action->isParameter());
  int size = 7;
  EXPECT_EQ(action->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 0);
  action->reset();
  EXPECT_EQ(action->getValue(), "idle");
  // The task exists once per process whatever starts it.
  testing::internal::CaptureStdout();
  NodeAction::initializeAction();
  auto* second = new NodeAction(tree.root, "two", "Two", "smp", nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(second->getValue(), "idle");
}

// A tree for nodes the action task has run: the task may still be finishing a node's change notice
// after the node reads "idle", so these nodes, like the unit's, are never deleted.
Tree& keptTree() {
  static auto* kept = new std::vector<Tree*>;
  kept->push_back(new Tree);
  return *kept->back();
}

// A function that holds the action task until released, so a test sees the node while it runs.
struct Gate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  std::atomic<int> runs{0};
  static void hold(void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    gate->entered = true;
    while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->runs++;
  }
};

// Change notices of the one node a threaded test watches (the hook runs on the action task).
std::atomic<int> notices{0};
void notice(Node*) { notices++; }

TEST(NodeActionThreads, RunStaysVisibleUntilTheActionHasRun) {
  Tree& tree = keptTree();
  Gate gate;
  auto* action = new NodeAction(tree.root, "go", "Go", "smp", Gate::hold, &gate);
  action->setOnChange(notice);
  notices = 0;
  EXPECT_TRUE(action->fromString("\"run\""));
  EXPECT_EQ(notices.load(), 1);
  ASSERT_TRUE(waitFor([&] { return gate.entered.load(); }));
  // Running: every further write is refused and the state stays "run".
  EXPECT_EQ(action->getValue(), "run");
  EXPECT_EQ(action->getValueJSON(), "\"value\":\"run\"");
  EXPECT_FALSE(action->setValue("run"));
  EXPECT_FALSE(action->setValue("idle"));
  action->edit(true);
  gate.open = true;
  ASSERT_TRUE(waitFor([&] { return action->getValue() == "idle"; }));
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(notices.load(), 2);

  // A press queues it again; a node without a function still returns to "idle".
  action->edit(false);
  auto* empty = new NodeAction(tree.root, "none", "None", "smp", nullptr, nullptr);
  EXPECT_TRUE(empty->setValue("run"));
  ASSERT_TRUE(waitFor([&] { return action->getValue() == "idle" && empty->getValue() == "idle"; }));
  EXPECT_EQ(gate.runs.load(), 2);
}

struct Stamp {
  std::mutex mutex;
  std::vector<std::pair<int, Clock::time_point>> runs;
};
struct Tagged {
  Stamp* stamp;
  int id;
  static void record(void* argument) {
    auto* t = static_cast<Tagged*>(argument);
    std::lock_guard<std::mutex> guard(t->stamp->mutex);
    t->stamp->runs.emplace_back(t->id, Clock::now());
  }
};

TEST(NodeActionThreads, QueuedActionsRunInOrderOnePer50Ms) {
  Tree& tree = keptTree();
  Stamp stamp;
  Tagged tags[3] = {{&stamp, 0}, {&stamp, 1}, {&stamp, 2}};
  NodeAction* nodes[3];
  for (int i = 0; i < 3; ++i) nodes[i] = new NodeAction(tree.root, "a", "A", "smp", Tagged::record, &tags[i]);
  for (int i : {2, 0, 1}) EXPECT_TRUE(nodes[i]->setValue("run"));
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> guard(stamp.mutex);
    return stamp.runs.size() == 3;
  }));
  ASSERT_TRUE(waitFor([&] { return nodes[1]->getValue() == "idle"; }));
  EXPECT_EQ(stamp.runs[0].first, 2);
  EXPECT_EQ(stamp.runs[1].first, 0);
  EXPECT_EQ(stamp.runs[2].first, 1);
  for (int i = 1; i < 3; ++i)
    EXPECT_GE(stamp.runs[static_cast<size_t>(i)].second - stamp.runs[static_cast<size_t>(i) - 1].second,
              std::chrono::milliseconds(49));
}

TEST(NodeActionThreads, RacingWritersQueueOncePerRun) {
  Tree& tree = keptTree();
  std::atomic<int> calls{0};
  auto* action = new NodeAction(tree.root, "race", "Race", "smp", count, &calls);
  std::atomic<int> accepted{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&] {
      while (!stop) {
        if (action->setValue("run")) accepted++;
        std::this_thread::yield();
      }
    });
  }
  ASSERT_TRUE(waitFor([&] { return calls.load() >= 4; }));
  stop = true;
  for (auto& t : writers) t.join();
  ASSERT_TRUE(waitFor([&] { return action->getValue() == "idle"; }));
  // Every accepted write ran exactly once; none was lost or doubled.
  EXPECT_EQ(calls.load(), accepted.load());
}

// A tree torn down while actions wait or run: a queued node that is deleted never runs, and
// deleting the node whose action is running waits for it to end.
TEST(NodeActionThreads, DeletingANodeTakesItOffTheQueueAndWaitsForItsRun) {
  Gate gate;
  std::atomic<int> calls{0};
  auto* running = new NodeAction(nullptr, "held", "Held", "smp", Gate::hold, &gate);
  auto* waiting = new NodeAction(nullptr, "later", "Later", "smp", count, &calls);
  ASSERT_TRUE(running->setValue("run"));
  ASSERT_TRUE(waitFor([&] { return gate.entered.load(); }));
  ASSERT_TRUE(waiting->setValue("run"));
  delete waiting;

  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    delete running;
    deleted = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(deleted.load()) << "deleted while its action ran";
  gate.open = true;
  deleter.join();
  EXPECT_EQ(gate.runs.load(), 1);
  // Two of the task's 50 ms turns: the deleted node's action would have run by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
