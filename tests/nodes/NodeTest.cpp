// The node base: paths and lookup, children, styles, descendant maps, change queries, hooks,
// stamps and storage ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "TreeHelpers.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"

namespace {

// root > app > {mod > dpth, mod_pre > rate, gate > thr}, root > sys > _name
struct LookupTree : Tree {
  Node* app = folder(root, "app");
  Node* mod = folder(app, "mod");
  Node* dpth = folder(mod, "dpth");
  Node* modPre = folder(app, "mod_pre");
  Node* rate = folder(modPre, "rate");
  Node* gate = folder(app, "gate");
  Node* thr = folder(gate, "thr");
  Node* sys = folder(root, "sys");
  Node* name = folder(sys, "_name");
};

TEST(Node, PathJoinsKeysFromTheRoot) {
  LookupTree t;
  EXPECT_EQ(t.root->getPath(), "root");
  EXPECT_EQ(t.name->getPath(), "root\\sys\\_name");
  EXPECT_EQ(t.rate->getPath(), "root\\app\\mod_pre\\rate");
  NodeItem lone(nullptr, "lone", "", "", "system");
  EXPECT_EQ(lone.getPath(), "lone");
  EXPECT_EQ(lone.pathToNode("lone"), &lone);
}

TEST(Node, LookupFindsExactPathsOnly) {
  LookupTree t;
  struct Case {
    const char* path;
    Node* expected;
  } cases[] = {
      {"root", t.root},
      {"root\\app", t.app},
      {"root\\app\\mod", t.mod},
      {"root\\app\\mod\\dpth", t.dpth},
      {"root\\app\\mod_pre", t.modPre},     // "mod" is a text prefix of "mod_pre"
      {"root\\app\\mod_pre\\rate", t.rate},
      {"root\\app\\gate\\thr", t.thr},
      {"root\\sys\\_name", t.name},
      {"root\\app\\mod\\", nullptr},        // trailing separator
      {"root\\app\\mo", nullptr},           // prefix of a key
      {"root\\app\\mod_prex", nullptr},     // key with a tail
      {"root\\app\\mod\\rate", nullptr},    // right key, wrong parent
      {"root\\App\\gate", nullptr},         // case matters
      {"root\\\\app", nullptr},
      {"\\root\\app", nullptr},
      {"roo", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(t.root->pathToNode(c.path), c.expected) << c.path;
}

TEST(Node, LookupStartsAtTheNodeItIsCalledOn) {
  LookupTree t;
  EXPECT_EQ(t.app->pathToNode("root\\app\\gate\\thr"), t.thr);
  EXPECT_EQ(t.app->pathToNode("root\\app"), t.app);
  EXPECT_EQ(t.sys->pathToNode("root\\app\\gate\\thr"), nullptr);  // outside its branch
  EXPECT_EQ(t.gate->pathToNode("root\\app"), nullptr);             // above it
}

TEST(Node, ChildrenKeepConstructionOrder) {
  Tree t;
  Node* a = t.folder(t.root, "a");
  Node* b = t.folder(t.root, "b");
  t.folder(b, "b1");
  Node* c = t.folder(t.root, "c");
  EXPECT_EQ(t.root->getChildren(), (std::vector<Node*>{a, b, c}));
  EXPECT_EQ(t.root->childrenCount(), 3);
  EXPECT_EQ(t.root->childrenAt(1), b);
  EXPECT_EQ(t.root->childrenAt(-1), nullptr);
  EXPECT_EQ(t.root->childrenAt(3), nullptr);
  EXPECT_EQ(t.root->childIndex(c, false), 2);
  EXPECT_EQ(t.root->childIndex(nullptr, false), -1);
  EXPECT_EQ(t.root->childIndex(t.root, false), -1);
  EXPECT_EQ(t.root->leafCount(), 2);
  EXPECT_FALSE(b->isLeaf());
  EXPECT_TRUE(a->isLeaf());
  EXPECT_EQ(b->getParent(), t.root);
  EXPECT_EQ(t.root->getParent(), nullptr);
}

TEST(Node, VisibleOnlyCountingSkipsHiddenChildren) {
  Tree t;
  // hidden, visible, visible, hidden, visible
  Node* kids[5];
  const bool visible[5] = {false, true, true, false, true};
  for (int i = 0; i < 5; ++i) {
    kids[i] = t.folder(t.root, "k");
    kids[i]->setStyleVisible(visible[i]);
  }
  EXPECT_EQ(t.root->childrenCount(true), 3);
  EXPECT_EQ(t.root->childrenCount(false), 5);
  struct Case {
    int index;
    Node* expected;
  } at[] = {{0, kids[1]}, {1, kids[2]}, {2, kids[4]}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : at) EXPECT_EQ(t.root->childrenAt(c.index, true), c.expected) << c.index;
  const int index[5] = {-1, 0, 1, 1, 2};  // a hidden child gets the last visible position before it
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.root->childIndex(kids[i], true), index[i]) << i;
    EXPECT_EQ(t.root->childIndex(kids[i], false), i) << i;
  }
}

TEST(Node, StyleEntriesAndTheirMember) {
  FakeClock clock(1000);
  Tree t;
  Node* n = t.folder(t.root, "n");
  clock.set(2000);
  // Values equal to the current style store nothing and leave the style time alone.
  n->setStyleColor(0);
  n->setStyleVisible(true);
  n->setStyleMode("");
  EXPECT_EQ(n->getStyleProperties(), "");
  EXPECT_FALSE(n->older(1000, false, nullptr, true));

  n->setStyleVisible(false);
  n->setStyleColor(0xFF0000);
  EXPECT_TRUE(n->older(1999, false, nullptr, true));
  EXPECT_FALSE(n->older(1999, false, nullptr, false));  // the value did not change
  EXPECT_EQ(n->getStyleProperties(), ",\"style\":\"color:#FF0000;visible:false;\"");
  EXPECT_FALSE(n->getStyleVisible());
  EXPECT_EQ(n->getStyleColor(), 0xFF0000);

  n->setStyleColor(0x1234ABCD);  // only the low 24 bits are kept
  EXPECT_EQ(n->getStyleColor(), 0x34ABCD);
  n->setStyleColor(65535);
  EXPECT_EQ(n->getStyleProperties(), ",\"style\":\"color:#00FFFF;visible:false;\"");
  n->setStyleMode("dark");
  n->setStyleVisible(true);
  EXPECT_EQ(n->getStyleMode(), "dark");
  EXPECT_EQ(n->getStyleProperties(), ",\"style\":\"color:#00FFFF;mode:dark;visible:true;\"");
  n->setStyleMode("");  // an empty mode stays as an empty entry
  EXPECT_EQ(n->getStyleProperties(), ",\"style\":\"color:#00FFFF;mode:;visible:true;\"");
}

TEST(Node, LabelAndFlags) {
  Tree t;
  Node* n = new NodeItem(t.root, "k", "Label", "", "string");
  EXPECT_STREQ(n->getName(), "k");
  EXPECT_STREQ(n->getDisplayName(), "Label");
  n->setDisplayName(nullptr);
  EXPECT_STREQ(n->getDisplayName(), "Label");
  n->setDisplayName("Other");
  EXPECT_STREQ(n->getDisplayName(), "Other");
  EXPECT_FALSE(n->isLink());
  n->setLinkable(true);
  EXPECT_TRUE(n->isLink());
  EXPECT_TRUE(n->isParameter());
}

TEST(Node, DescendantMaps) {
  LookupTree t;
  t.app->setLinkable(true);
  t.thr->setLinkable(true);
  t.rate->setLinkable(true);
  auto all = t.root->getChildrenMap();
  EXPECT_EQ(all.size(), 9u);  // everything but the root itself
  EXPECT_EQ(all.count("root"), 0u);
  EXPECT_EQ(all.at("root\\app\\mod_pre\\rate"), t.rate);

  auto linkable = t.app->getLinkableMap();  // the starting node counts
  std::vector<std::string> keys;
  for (auto& entry : linkable) keys.push_back(entry.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"root\\app", "root\\app\\gate\\thr",
                                            "root\\app\\mod_pre\\rate"}));

  // Two siblings with one key: the first in the walk wins.
  Node* twin1 = t.folder(t.sys, "twin");
  t.folder(t.sys, "twin");
  EXPECT_EQ(t.root->getChildrenMap().at("root\\sys\\twin"), twin1);
}

TEST(Node, OlderLooksAfterTheGivenNode) {
  FakeClock clock(100);
  LookupTree t;  // every node stamped 100
  clock.set(200);
  t.mod->notifyUpdate();
  // Walk order: root app sys mod mod_pre gate _name dpth rate thr.
  struct Case {
    long since;
    bool recursive;
    Node* after;
    bool expected;
  } cases[] = {
      {150, false, nullptr, false},  // the root itself did not change
      {150, true, nullptr, true},
      {200, true, nullptr, false},   // equal to the stamp is not later
      {150, true, t.sys, true},      // mod comes after sys
      {150, true, t.mod, false},     // the node `after` itself is not looked at
      {150, true, t.thr, false},     // last node of the walk
      {50, true, t.thr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(t.root->older(c.since, c.recursive, c.after), c.expected)
        << c.since << " " << (c.after ? c.after->getName() : "-");
}

TEST(Node, HookRunsBeforeTheStampAndLastInstalledWins) {
  FakeClock clock(10);
  Tree t;
  Node* n = t.folder(t.root, "n");
  static int64_t seen;
  static int first, second;
  first = second = 0;
  seen = -1;
  n->setOnChange([](Node* node) {
    ++first;
    seen = node->getTime();
  });
  clock.set(20);
  n->notifyUpdate();
  EXPECT_EQ(seen, 10);  // the hook sees the previous change time
  EXPECT_EQ(n->getTime(), 20);
  n->setOnChange(nullptr);  // ignored
  n->notifyUpdate();
  EXPECT_EQ(first, 2);
  n->setOnChange([](Node*) { ++second; });
  n->notifyUpdate();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

TEST(Node, StampsFollowTheClockStrictly) {
  FakeClock clock(5000, 7);  // every reading moves on by 7 µs
  Tree t;
  NodeFloat* f = new NodeFloat(t.root, "f", "F", 0, 100, 0, "", 0.5f, false);
  NodeItem* i = new NodeItem(t.root, "i", "I", "", "string");
  int64_t last = std::max(f->getTime(), i->getTime());
  for (int step = 1; step <= 20; ++step) {
    Node* changed = step % 2 ? static_cast<Node*>(f) : i;
    if (step % 2)
      ASSERT_TRUE(f->setValue(static_cast<float>(step)));
    else
      ASSERT_TRUE(i->setValue(std::to_string(step)));
    EXPECT_GT(changed->getTime(), last);
    last = changed->getTime();
    EXPECT_TRUE(t.root->older(last - 1, true, nullptr));
    EXPECT_FALSE(t.root->older(last, true, nullptr));
  }
}

// The id rule: low 32 bits of the runtime library's text hash of the path, in decimal, an 'x',
// cut to 8 characters. Stored files are named by it, so a few ids are pinned.
TEST(NodeStorageId, FollowsTheHashRule) {
  Tree t("root");
  Node* sys = t.folder(t.root, "sys");
  Node* alias = t.folder(sys, "alias");
  Node* app = t.folder(t.root, "app");
  Node* gate = t.folder(app, "gate");
  Node* thr = t.folder(gate, "thr");
  for (Node* n : {t.root, sys, alias, app, gate, thr}) {
    n->createId();
    std::string path = n->getPath();
    uint32_t hash = static_cast<uint32_t>(std::hash<std::string>{}(path));
    std::string expected = (std::to_string(hash) + "x").substr(0, 8);
    EXPECT_EQ(n->getStorageId(), expected) << path;
    EXPECT_LE(strlen(n->getStorageId()), 8u);
  }
  EXPECT_STREQ(t.root->getStorageId(), "20640217");
  EXPECT_STREQ(alias->getStorageId(), "52192353");
  EXPECT_STREQ(thr->getStorageId(), "20139645");
  EXPECT_EQ(alias->getStorageStatus(), 0u);
}

TEST(NodeStorageId, EveryIdOfTheUnitTreeIsDistinct) {
  Tree t;
  buildUnitTree(t, 12);
  testing::internal::CaptureStdout();
  std::set<std::string> ids;
  auto all = t.root->getChildrenMap();
  for (auto& [path, node] : all) {
    node->createId();
    ids.insert(node->getStorageId());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_GT(all.size(), 400u);
  EXPECT_EQ(ids.size(), all.size());
}

TEST(NodeStorageId, ASecondItemOnOneIdIsReported) {
  Tree a, b;
  Node* first = a.folder(a.folder(a.root, "sys"), "alias");
  Node* second = b.folder(b.folder(b.root, "sys"), "alias");
  first->createId();
  testing::internal::CaptureStdout();
  first->createId();  // the same item again is no conflict
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  second->createId();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(first->getStorageId(), second->getStorageId());  // the rule is kept
  EXPECT_EQ(log, std::string("ERROR (Storable): Storage id ") + first->getStorageId() +
                     " of root\\sys\\alias is already used by root\\sys\\alias\n");
}

TEST(NodeStorageId, ADeletedItemReleasesItsId) {
  std::string id;
  {
    Tree a;
    Node* n = a.folder(a.root, "gone");
    n->createId();
    id = n->getStorageId();
  }
  Tree b;
  Node* again = b.folder(b.root, "gone");
  testing::internal::CaptureStdout();
  again->createId();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(again->getStorageId(), id);
}

}  // namespace
