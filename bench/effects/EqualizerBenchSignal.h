#pragma once
// Shared by the benchmarks of the equalizer, compressor, expression, mixer and gate blocks: a
// guitar-like input (a few partials with a slow swell) cut into 64 buffers that repeat, so the
// filters see a steady signal; and a node tree that deletes itself.
#include <cmath>
#include <vector>

#include "nodes/Node.h"
#include "nodes/NodeItem.h"

namespace eqbench {

struct Signal {
  explicit Signal(float level) {
    for (int b = 0; b < kBuffers; ++b)
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 16; ++i) {
          const double t = (b * 16 + i) / 48000.0;
          const double x = std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t + c) +
                           0.25 * std::sin(2 * M_PI * 1650 * t) + 0.1 * std::sin(2 * M_PI * 5500 * t);
          input[b][c][i] = static_cast<float>(level * x * (0.75 + 0.25 * std::sin(2 * M_PI * 3 * t)));
        }
  }
  // The next input buffer, in turn.
  const float (*next())[16] { return input[position++ % kBuffers]; }

  static constexpr int kBuffers = 64;
  float input[kBuffers][2][16];
  float buf[2][16] = {};
  unsigned position = 0;
};

// "root" and the block's folder; every node below goes with it.
struct Tree {
  Tree() : root(new NodeItem(nullptr, "root", "", "", "system")), folder(new NodeItem(root, "fx", "Fx", "", "hfolder")) {}
  ~Tree() {
    std::vector<Node*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
      for (Node* child : all[i]->getChildren()) all.push_back(child);
    for (Node* node : all) delete node;
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;
  Node* child(int i) const { return folder->childrenAt(i); }

  Node* root;
  Node* folder;
};

}  // namespace eqbench
