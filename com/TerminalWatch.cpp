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
  // Writes are watched only to keep two opens from being folded into one: a client that wrote
  // between them stands between them in the queue.
  const int added = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY);
  if (added < 0) return false;
  if (waiting_ != added && waiting_ != client_) forget(waiting_);
  waiting_ = added;
  return true;
}

void TerminalWatch::clientTookWaiting() {
  if (client_ != waiting_) forget(client_);
  client_ = waiting_;
  waiting_ = -1;
}

void TerminalWatch::clientGone() {
  if (client_ != waiting_) forget(client_);
  client_ = -1;
}

void TerminalWatch::forget(int& watch) {
  // A terminal that is gone took its watch with it; the call then fails, harmlessly.
  if (watch >= 0) inotify_rm_watch(fd_, watch);
  watch = -1;
}

TerminalWatch::Events TerminalWatch::take() {
  Events events;
  if (fd_ < 0) return events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Lost events may have held anything: whoever holds a terminal now is cut off.
        events.waitingOpens += 2;
        events.waitingClosed = events.clientOpened = events.clientClosed = true;
        continue;
      }
      const bool opened = (event->mask & IN_OPEN) != 0;
      const bool closed = (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
      if (event->wd == waiting_ && waiting_ >= 0) {
        events.waitingOpens += opened;
        events.waitingClosed |= closed;
      } else if (event->wd == client_ && client_ >= 0) {
        events.clientOpened |= opened;
        events.clientClosed |= closed;
      }
    }
  }
  return events;
}
