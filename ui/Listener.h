#pragma once
// A screen on the stack. Constructing one puts it on top; the top one has the focus. Screens are
// made with new and belong to the stack from then on: the dispatcher deletes a screen when it
// closes. A screen closes itself with EventDispatcher::closeScreen(this).
class Listener {
 public:
  Listener();
  virtual ~Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Builds the screen on the active display screen; true: the screens below need not draw.
  //
  // Node values change on other threads (remote clients, the control and compile threads) while a
  // screen draws. A draw therefore reads each node text it shows once, into a local copy
  // (toString(), getValue(), getDisplayName()), and builds every widget that shows it from that
  // copy: a value and the marks derived from it always agree within a frame, and no widget keeps
  // a pointer into a node (lv_label_set_text copies its text).
  virtual bool draw() = 0;
  // Offers an event code; true: consumed, the screens below do not see it.
  virtual bool onEvent(int code) = 0;
  // Broadcast codes; nothing overrides it.
  virtual bool onBroadcast(int code);
};
