#pragma once
// Tells when other processes open and close the client terminals of the host serial port. Polling
// a terminal's own end shows only whether someone holds it now; here each open and each close is
// an event of its own, queued before the call that made it returns. The kernel folds an event into
// the one queued just before it when both are the same, so two opens with nothing between them
// (not even a write) before the relay looks count as one; every open after the relay has looked,
// and every open after a write, is seen.
#include <string>

class TerminalWatch {
 public:
  TerminalWatch() = default;
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  // Watches the terminal that waits for the next client, in place of a waiting one watched before
  // (opens made earlier are not seen); false when it cannot (errno set).
  bool watchWaiting(const std::string& path);
  // The waiting terminal is the client's now; the client terminal watched before is forgotten.
  // No terminal waits until the next watchWaiting().
  void clientTookWaiting();
  // The client's terminal is gone; its events are no longer told.
  void clientGone();
  // Readable while events wait; -1 before the first watch.
  int fd() const { return fd_; }

  struct Events {
    // Opens of the waiting terminal (see above for two at the same instant).
    int waitingOpens = 0;
    // The waiting terminal was closed (after an open, in the same events).
    bool waitingClosed = false;
    // The client's terminal was opened by someone else as well.
    bool clientOpened = false;
    // The client's terminal was closed.
    bool clientClosed = false;
  };
  // Every event since the last call, so that the descriptor is quiet again; never blocks.
  Events take();

 private:
  void forget(int& watch);

  int fd_ = -1;
  int waiting_ = -1;
  int client_ = -1;
};
