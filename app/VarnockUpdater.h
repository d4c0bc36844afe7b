#pragma once
// The application in update mode: no effect chain and no audio block, so the audio processor
// starts no audio threads.
class Node;

class VarnockUpdater {
 public:
  // The nodes are not used further.
  VarnockUpdater(Node* app, Node* root);

  VarnockUpdater(const VarnockUpdater&) = delete;
  VarnockUpdater& operator=(const VarnockUpdater&) = delete;
};
