#pragma once
// Tells when another process opens a terminal. Polling the terminal's own end shows only whether
// someone holds it now; an open here is an event of its own, queued before the open returns.
#include <string>

class PortOpenWatch {
 public:
  PortOpenWatch() = default;
  ~PortOpenWatch();
  PortOpenWatch(const PortOpenWatch&) = delete;
  PortOpenWatch& operator=(const PortOpenWatch&) = delete;

  // Watches `path` from now on, in place of the path watched before (opens made earlier are not
  // seen); false when it cannot (errno set).
  bool watch(const std::string& path);
  // Readable while events wait; -1 before the first watch.
  int fd() const { return fd_; }
  // True when the watched path was opened since the last call; never blocks.
  bool opened();

 private:
  int fd_ = -1;
  int watched_ = -1;
};
