#pragma once
// Test helpers: a controllable clock, a tree that deletes its nodes, and a hook that counts.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "nodes/Node.h"
#include "nodes/NodeItem.h"
#include "porting/Clock.h"

// Replaces the microsecond clock while alive. Each reading returns the current time and then
// advances it by `step` (0 keeps it still).
class FakeClock {
 public:
  explicit FakeClock(int64_t start = 1000, int64_t step = 0) {
    now().store(start);
    stepSize().store(step);
    setTimeSource(&read);
  }
  ~FakeClock() { setTimeSource(nullptr); }
  void set(int64_t t) { now().store(t); }
  int64_t get() const { return now().load(); }
  void setStep(int64_t step) { stepSize().store(step); }

 private:
  static std::atomic<int64_t>& now() {
    static std::atomic<int64_t> value{0};
    return value;
  }
  static std::atomic<int64_t>& stepSize() {
    static std::atomic<int64_t> value{0};
    return value;
  }
  static int64_t read() { return now().fetch_add(stepSize().load()); }
};

// Owns every node below (and including) its root; nodes are never deleted in the unit itself.
class Tree {
 public:
  explicit Tree(const char* rootKey = "root")
      : root(new NodeItem(nullptr, rootKey, "", "", "system")) {}
  ~Tree() {
    std::vector<Node*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
      for (Node* child : all[i]->getChildren()) all.push_back(child);
    for (Node* node : all) delete node;
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  NodeItem* folder(Node* parent, const char* key, const char* label = "",
                   const char* type = "vfolder") {
    return new NodeItem(parent, key, label, "", type);
  }

  Node* const root;
};

// Counts change notifications per node.
class HookCounter {
 public:
  static void hook(Node* node) { counts()[node]++; }
  static int of(Node* node) { return counts()[node]; }
  static void clear() { counts().clear(); }

 private:
  static std::map<Node*, int>& counts() {
    static std::map<Node*, int> value;
    return value;
  }
};

// A tree of the unit's shape with about `blocks` x 40 nodes: root, "app" with effect folders of
// floats, switches, enums and sub-folders, "sys" with text items. Used by lookup, id and speed
// checks.
void buildUnitTree(Tree& tree, int blocks);
