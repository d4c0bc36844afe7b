#pragma once
// Tells when other processes open and close the client terminals of the host serial port. Polling
// a terminal's own end shows only whether someone holds it now; here each open and each close is
// an event of its own, queued before the call that made it returns, so none is missed however
// close together they come.
#include <string>

class TerminalWatch {
 public:
  TerminalWatch() = default;
  ~TerminalWatch();
  TerminalWatch(const TerminalWatch&) = delete;
  TerminalWatch& operator=(const TerminalWatch&) = delete;

  // Watches the terminal that waits for the next client, in place of the one watched before (opens
  // made earlier are not seen); false when it cannot (errno set).
  bool watchWaiting(const std::string& path);
  // Readable while events wait; -1 before the first watch.
  int fd() const { return fd_; }

  struct Events {
    // The waiting terminal was opened.
    bool opened = false;
    // The waiting terminal was closed (after its open, in the same events).
    bool waitingClosed = false;
    // The terminal that waited before, which its client took, was closed.
    bool clientClosed = false;
  };
  // The events since the last call; never blocks.
  Events take();

 private:
  int fd_ = -1;
  int waiting_ = -1;
  int client_ = -1;
};
