#pragma once
// The application in update mode: the board comes up as usual and the remote transports run, but
// there is no effect chain and no audio block (so the audio processor starts no audio threads).
// Its one screen, at the bottom of the stack, says so and opens the system settings on BROWSE.
#include "ui/Listener.h"

class Node;
class VarnockBsp;

class VarnockUpdater : public Listener {
 public:
  // The nodes are not used further.
  VarnockUpdater(Node* app, Node* root);

  bool draw() override;
  // What draw() builds on the active display screen.
  static void drawScreen();
  // BROWSE released short (13) opens the system menu when this screen has the focus.
  bool onEvent(int code) override;

  VarnockBsp* board() const { return bsp_; }

 private:
  VarnockBsp* bsp_;
};
