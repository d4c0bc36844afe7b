#pragma once
// The application of the unit in normal mode. It is itself an audio block, "Varnock", at the back
// of the chain, whose audio function passes the buffer on unchanged. It builds the unit's tree:
// so far the preset list and the preset selector.
#include "audio/AudioBlock.h"

class Node;
class NodeList;
class NodePreset;

class Varnock : public AudioBlock {
 public:
  // Registers the application block on the "app" node and builds the tree under `root`.
  Varnock(Node* app, Node* root);

  // The application's compile pass; nothing to prepare yet. Never ends the pass.
  bool compile() override;

  NodeList* getPresetList() const { return presets_; }
  NodePreset* getPresetNode() const { return preset_; }

 private:
  static bool exec(void* block, float (*buf)[16]);

  NodeList* presets_ = nullptr;
  NodePreset* preset_ = nullptr;
};
