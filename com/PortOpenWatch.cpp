/*
 * Keeps one non-blocking inotify descriptor, made at the first watch and closed on destruction,
 * that watches one path for opens; opened() drains every queued event and reports whether one was
 * an open of the current watch or an overflow.
 */
#include "com/PortOpenWatch.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

PortOpenWatch::~PortOpenWatch() {
  if (fd_ >= 0) close(fd_);
}

bool PortOpenWatch::watch(const std::string& path) {
  if (fd_ < 0) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
  }
  int previous = watched_;
  int added = inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  if (added < 0) return false;
  watched_ = added;
  // Adding the same path again yields the same watch, which is kept; an old one is removed only
  // after the new one exists.
  if (previous >= 0 && previous != added) inotify_rm_watch(fd_, previous);
  return true;
}

bool PortOpenWatch::opened() {
  bool seen = false;
  if (fd_ < 0) return false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Lost events may have held an open.
      if ((event->mask & IN_Q_OVERFLOW) != 0 || ((event->mask & IN_OPEN) != 0 && event->wd == watched_)) seen = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen;
}
