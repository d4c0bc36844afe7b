// The watch over the host serial port's client terminals, on real pseudo-terminals opened the way
// clients open them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

#include "com/TerminalWatch.h"

namespace {
struct Terminal {
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    path = ptsname(master);
  }
  ~Terminal() { close(master); }
  int master = -1;
  std::string path;
};

// A client's open of the terminal.
struct Holder {
  explicit Holder(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Holder() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}
}  // namespace

TEST(TerminalWatch, CountsOpensOfTheWaitingTerminalWithAWriteBetweenThem) {
  Terminal waiting;
  TerminalWatch watch;
  ASSERT_TRUE(watch.watchWaiting(waiting.path));
  Holder first(waiting.path);
  ASSERT_EQ(write(first.fd, "read", 4), 4);
  Holder second(waiting.path);
  ASSERT_TRUE(readable(watch.fd()));
  const TerminalWatch::Events events = watch.take();
  EXPECT_EQ(events.waitingOpens, 2);
  EXPECT_FALSE(events.waitingClosed);
  EXPECT_FALSE(readable(watch.fd())) << "every event taken: a poll waits again";
}

TEST(TerminalWatch, ASecondOpenOrACloseOfTheClientsTerminalIsTold) {
  Terminal taken, next;
  TerminalWatch watch;
  ASSERT_TRUE(watch.watchWaiting(taken.path));
  Holder client(taken.path);
  EXPECT_EQ(watch.take().waitingOpens, 1);
  watch.clientTookWaiting();
  ASSERT_TRUE(watch.watchWaiting(next.path));

  // Someone who followed the link before it moved on.
  Holder late(taken.path);
  TerminalWatch::Events events = watch.take();
  EXPECT_TRUE(events.clientOpened);
  EXPECT_EQ(events.waitingOpens, 0) << "the next terminal still waits";

  late.close();
  events = watch.take();
  EXPECT_TRUE(events.clientClosed);
  EXPECT_FALSE(events.clientOpened);

  // Once the client is gone its terminal is no longer followed; the waiting one still is.
  watch.clientGone();
  Holder again(taken.path);
  Holder newcomer(next.path);
  events = watch.take();
  EXPECT_FALSE(events.clientOpened);
  EXPECT_EQ(events.waitingOpens, 1);
}
