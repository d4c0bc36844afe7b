#include "TreeHelpers.h"

#include <deque>
#include <string>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"

namespace {
// Keys must outlive the nodes: keep every generated text for the whole test run.
const char* keep(const std::string& text) {
  static std::deque<std::string> texts;
  return texts.emplace_back(text).c_str();
}

const char* const kBlockKeys[] = {"gate", "exp",    "comp", "mod_pre", "drive", "amp",
                                  "ir",   "eq",     "mod",  "delay",   "reverb", "output"};
const char* const kParamKeys[] = {"thr",   "attack", "release", "level", "mix",     "fdbk",
                                  "tone",  "gain",   "depth",   "rate",  "hi_damp", "lo_damp",
                                  "width", "pre",    "post",    "bass",  "mid",     "treble"};
const std::vector<const char*> kShapes = {"Triang", "Sin", "Square"};
}  // namespace

void buildUnitTree(Tree& tree, int blocks) {
  Node* app = tree.folder(tree.root, "app", "Application", "system");
  Node* sys = tree.folder(tree.root, "sys", "System", "system");
  new NodeItem(sys, "_name", "Name", "Unit", "system");
  new NodeItem(sys, "alias", "Alias", "", "string");
  new NodeItem(sys, "_ver", "Version", "1.0", "system");
  for (int b = 0; b < blocks; ++b) {
    std::string key = kBlockKeys[b % 12];
    if (b >= 12) key += std::to_string(b / 12);
    Node* block = tree.folder(app, keep(key), keep("Block " + key), "hfolder");
    new NodeOnOff(block, "Enable", "OFF");
    for (const char* param : kParamKeys) {
      NodeFloat* node = new NodeFloat(block, param, param, 0, 100, 50, "%", 0.5f, false, 1);
      node->setLinkable(true);
    }
    new NodeEnum(block, "shape", "Shape", kShapes, "Sin");
    Node* sub = tree.folder(block, "tcfolder", "Tone and Character");
    for (const char* param : kParamKeys) new NodeFloat(sub, param, param, 20, 20000, 1000, "Hz", 0.2f, false);
  }
}
