// One thread writes values and styles while others browse, poll and read the tree, as the remote,
// screen, storage and compile threads do. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeColor.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "nodes/NodeOnOff.h"

namespace {

// Texts of very different lengths, so that every write replaces the text's storage.
const std::vector<std::string> kTexts = {"", "a", "medium text", std::string(200, 'x'), "short"};

// Counts in a function-local atomic, so the writer can install this hook and any thread can fire
// it without a data race; no test reads the count.
void countHook(Node*) {
  static std::atomic<int> hooks{0};
  hooks.fetch_add(1, std::memory_order_relaxed);
}

// One writer thread runs 3000 rounds of value, style and hook changes. Two browse threads and one
// read thread loop until the writer sets done, and the joins wait for all of them.
TEST(NodeThreads, WriterAndReadersShareTheTree) {
  Tree t;
  buildUnitTree(t, 12);
  Node* app = t.root->pathToNode("root\\app");
  NodeItem* alias = static_cast<NodeItem*>(t.root->pathToNode("root\\sys\\alias"));
  NodeFloat* thr = static_cast<NodeFloat*>(t.root->pathToNode("root\\app\\gate\\thr"));
  NodeOnOff* enable = static_cast<NodeOnOff*>(t.root->pathToNode("root\\app\\gate\\on_off"));
  NodeEnum* shape = static_cast<NodeEnum*>(t.root->pathToNode("root\\app\\delay\\shape"));
  // These two nodes are added before nodeCount is taken and before any thread starts. The writer
  // adds no node, so the expected line count stays fixed for the whole run.
  NodeColor* color = new NodeColor(app, "color", "Colour", "ff0000");
  NodeLink* link = new NodeLink(t.root, "lnk", "Param", "");
  ASSERT_TRUE(alias && thr && enable && shape);
  // The +1 matches browse's count, which starts at 1 and adds one per "\r\n". A JSON of N lines
  // has N-1 breaks, so it counts N.
  const size_t nodeCount = t.root->getChildrenMap().size() + 1;

  std::atomic<bool> done{false};
  std::atomic<int> browses{0};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      // i % 5 cycles the five texts, so at i = 3 the 200-character text replaces a one-character
      // one.
      alias->fromString("\"" + kTexts[i % kTexts.size()] + "\"");
      thr->fromString(std::to_string(i % 100));
      // (i % 100) / 100 keeps the slider input in 0 to 0.99.
      thr->fromSlider(static_cast<float>(i % 100) / 100);
      thr->edit(i % 2 == 0);
      enable->fromString(i % 2 ? "\"ON\"" : "\"OFF\"");
      shape->toggle();
      color->hueToS100L50(static_cast<float>(i % 360));
      link->edit(i % 50 != 0);
      // The mask keeps the colour to its low 24 bits; for example, i = 3000 gives 3000.
      thr->setStyleColor(i & 0xFFFFFF);
      alias->setStyleVisible(i % 3 != 0);
      thr->setOnChange(countHook);
      alias->setDisplayName(i % 2 ? "Alias" : "Name");
    }
    // Every reader loop is a do-while, so each runs its body at least once even if the writer
    // finishes before it starts.
    done.store(true);
  });

  auto browse = [&] {
    long since = 0;
    do {
      std::string lines = t.root->getJSON(DESC_FULL, true);
      size_t count = 1;
      for (size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 2))
        ++count;
      EXPECT_EQ(count, nodeCount);
      // since is 0 on the first poll, then the clock reading taken after each poll. The result is
      // only exercised, not checked.
      std::string poll = t.root->getJSON_after(DESC_STYLE, true, nullptr, true, since, true);
      since = esp_timer_get_time();
      browses.fetch_add(1);
    } while (!done.load());
  };
  auto read = [&] {
    std::set<std::string> seen;
    do {
      // The text of a line is always one of the texts written, never a torn one.
      auto [path, value] = Node::parsePathValue(alias->getJSON(DESC_VALUE));
      // Strips the surrounding quotes: "\"short\"" (7 chars) gives substr(1, 5) = short, and
      // "\"\"" gives the empty text.
      std::string text = value.substr(1, value.size() - 2);
      bool known = false;
      for (const std::string& k : kTexts) known = known || k == text;
      EXPECT_TRUE(known) << text;
      seen.insert(text);
      float v = thr->getValue();
      // Every value the writer sets, 0 to 99 through fromString or a slider fraction, lies in this
      // range.
      EXPECT_TRUE(v >= 0 && v <= 100);
      (void)enable->isValue(NodeOnOff::ON);
      (void)shape->getIndex();
      (void)color->getHue();
      (void)link->toString();
      (void)thr->toString();
      (void)alias->getStyleProperties();
      (void)t.root->older(0, true, nullptr, true);
    } while (!done.load());
  };
  std::vector<std::thread> readers;
  readers.emplace_back(browse);
  readers.emplace_back(browse);
  readers.emplace_back(read);
  // The writer is joined first; the readers end only after they see done.
  writer.join();
  for (std::thread& r : readers) r.join();
  // Two browse threads each run at least once, so the total is at least 2.
  EXPECT_GE(browses.load(), 2);
}

}  // namespace
