#pragma once
// The application of the unit in normal mode. It is itself an audio block, "Varnock", at the back
// of the chain, whose audio function passes the buffer on unchanged.
#include "audio/AudioBlock.h"

class Node;

class Varnock : public AudioBlock {
 public:
  // Registers the application block on the "app" node.
  Varnock(Node* app, Node* root);

  // The application's compile pass; nothing to prepare yet. Never ends the pass.
  bool compile() override;

 private:
  static bool exec(void* block, float (*buf)[16]);
};
