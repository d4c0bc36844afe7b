// Speed of the tree operations the remote protocol and the presets lean on: lookup by path, one
// node line, a whole-tree browse and poll of about 500 nodes, and applying a written line.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "porting/Clock.h"

namespace {

const char* const kBlockKeys[] = {"gate", "exp", "comp", "mod_pre", "drive",  "amp",
                                  "ir",   "eq",  "mod",  "delay",   "reverb", "output"};
const char* const kParamKeys[] = {"thr",   "attack", "release", "level", "mix",     "fdbk",
                                  "tone",  "gain",   "depth",   "rate",  "hi_damp", "lo_damp",
                                  "width", "pre",    "post",    "bass",  "mid",     "treble"};

// root > app > 12 effect folders of 39 nodes each (switch, floats, enum, a sub-folder of floats),
// root > sys > 3 items: 474 nodes, built once and kept for the whole run as the unit keeps its tree.
Node* unitTree() {
  static Node* root = [] {
    static std::deque<std::string> labels;
    Node* top = new NodeItem(nullptr, "root", "", "", "system");
    Node* app = new NodeItem(top, "app", "Application", "", "system");
    Node* sys = new NodeItem(top, "sys", "System", "", "system");
    new NodeItem(sys, "_name", "Name", "Unit", "system");
    new NodeItem(sys, "alias", "Alias", "", "string");
    new NodeItem(sys, "_ver", "Version", "1.0", "system");
    for (const char* key : kBlockKeys) {
      Node* block = new NodeItem(app, key, labels.emplace_back(std::string("Block ") + key).c_str(),
                                 "", "hfolder");
      new NodeOnOff(block, "Enable", "OFF");
      for (const char* param : kParamKeys)
        new NodeFloat(block, param, param, 0, 100, 50, "%", 0.5f, false, 1);
      new NodeEnum(block, "shape", "Shape", {"Triang", "Sin", "Square"}, "Sin");
      Node* sub = new NodeItem(block, "tcfolder", "Tone and Character", "", "vfolder");
      for (const char* param : kParamKeys)
        new NodeFloat(sub, param, param, 20, 20000, 1000, "Hz", 0.2f, false);
    }
    return top;
  }();
  return root;
}

void BM_PathToNode(benchmark::State& state) {
  Node* root = unitTree();
  // The last node of the breadth-first walk: the deepest folder of the last block.
  const std::string path = "root\\app\\output\\tcfolder\\treble";
  for (auto _ : state) benchmark::DoNotOptimize(root->pathToNode(path));
}
BENCHMARK(BM_PathToNode);

void BM_PathToNodeMissing(benchmark::State& state) {
  Node* root = unitTree();
  const std::string path = "root\\app\\output\\tcfolder\\nothing";
  for (auto _ : state) benchmark::DoNotOptimize(root->pathToNode(path));
}
BENCHMARK(BM_PathToNodeMissing);

void BM_NodeLine(benchmark::State& state) {
  Node* node = unitTree()->pathToNode("root\\app\\delay\\tcfolder\\hi_damp");
  auto level = static_cast<DescriptionLevel>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(node->getJSON(level));
}
BENCHMARK(BM_NodeLine)->Arg(DESC_VALUE)->Arg(DESC_FULL);

void BM_BrowseTree(benchmark::State& state) {
  Node* root = unitTree();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string lines = root->getJSON(DESC_FULL, true);
    bytes = lines.size();
    benchmark::DoNotOptimize(lines);
  }
  state.counters["nodes"] = static_cast<double>(root->getChildrenMap().size() + 1);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BrowseTree);

void BM_PollUnchangedTree(benchmark::State& state) {
  // The protocol's "read" on the root when nothing changed since the previous request.
  Node* root = unitTree();
  long since = esp_timer_get_time();
  for (auto _ : state)
    benchmark::DoNotOptimize(root->getJSON_after(DESC_STYLE, true, nullptr, true, since, true));
}
BENCHMARK(BM_PollUnchangedTree);

void BM_ParseJSON(benchmark::State& state) {
  Node* root = unitTree();
  const std::string lines[2] = {"root\\app\\reverb\\mix:{\"value\":25.000000}",
                                "root\\app\\reverb\\mix:{\"value\":75.000000}"};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(root->parseJSON(lines[i ^= 1]));
}
BENCHMARK(BM_ParseJSON);

}  // namespace
