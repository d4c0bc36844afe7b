#include "com/TerminalWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

TerminalWatch::~TerminalWatch() {
  if (fd_ >= 0) close(fd_);
}

bool TerminalWatch::watchWaiting(const std::string& path) {
  if (fd_ < 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
  }
  int added = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  if (added < 0) return false;
  // The terminal that waited until now is the client's; the one before is gone.
  if (client_ >= 0 && client_ != added) inotify_rm_watch(fd_, client_);
  client_ = waiting_;
  waiting_ = added;
  return true;
}

TerminalWatch::Events TerminalWatch::take() {
  Events events;
  if (fd_ < 0) return events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Lost events may have held both.
        events.opened = events.waitingClosed = events.clientClosed = true;
        continue;
      }
      const bool closed = (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
      if (event->wd == waiting_) {
        if ((event->mask & IN_OPEN) != 0) events.opened = true;
        if (closed) events.waitingClosed = true;
      } else if (event->wd == client_ && closed) {
        events.clientClosed = true;
      }
    }
  }
  return events;
}
