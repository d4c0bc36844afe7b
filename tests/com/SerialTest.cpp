// The serial transport on a pseudo-terminal whose other end the test plays as the host. The port
// path is a symbolic link, so a new host can appear behind the same path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "com/Serial.h"
#include "nodes/NodeItem.h"
#include "tests/nodes/SystemFixture.h"
#include "tests/nodes/TreeHelpers.h"

namespace {
const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.0\"}";
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";

// The host end of a pseudo-terminal.
struct Host {
  Host() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Host() { hangUp(); }
  void hangUp() {
    if (master >= 0) close(master);
    master = -1;
  }
  int master = -1;
  std::string slave;
};

class SerialPort : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    initialize(false);
    link = home.file("ttyGS0");
    connectHost();
    serial = std::make_unique<Serial>(System::rootNode(), link.c_str(), 0, 0);
    serial->initialize();
  }
  void TearDown() override {
    serial.reset();
    SystemFixture::TearDown();
  }

  // A new host behind the port path.
  void connectHost() {
    host = std::make_unique<Host>();
    std::filesystem::remove(link);
    std::filesystem::create_symlink(host->slave, link);
  }
  void advance(int64_t us) { clock.set(clock.get() + us); }
  // The first pass starts the 2 s wait; the port opens on the first pass after it.
  void openPort() {
    serial->tasks();
    advance(Serial::reopenDelayUs + 1);
    serial->tasks();
    ASSERT_TRUE(serial->isOpen());
  }
  void pump(int passes = 1) {
    for (int i = 0; i < passes; ++i) serial->tasks();
  }
  // Writes all bytes into the port, letting the transport take them as the terminal fills.
  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(host->master, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1024));
      if (n > 0) done += static_cast<size_t>(n);
      pump();
    }
    pump();
  }
  // Everything the transport has written so far.
  std::string received() {
    std::string out;
    char buffer[65536];
    for (;;) {
      ssize_t n = read(host->master, buffer, sizeof(buffer));
      if (n <= 0) return out;
      out.append(buffer, static_cast<size_t>(n));
    }
  }
  // Reads and pumps until `nuls` replies are complete.
  std::string replies(int nuls) {
    std::string out;
    for (int i = 0; i < 10000 && std::count(out.begin(), out.end(), '\0') < nuls; ++i) {
      out += received();
      pump();
    }
    return out;
  }

  FakeClock clock{1000000};
  std::string link;
  std::unique_ptr<Host> host;
  std::unique_ptr<Serial> serial;
};

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

// Enough nodes under "app" that a browse of the root is larger than a terminal takes at once.
void addItems(int count) {
  static std::deque<std::string> keys;  // keys must outlive their nodes
  for (int i = 0; i < count; ++i)
    new NodeItem(System::appNode(), keys.emplace_back("item" + std::to_string(i)).c_str(),
                 "An item with a label", "value", "string");
}
}  // namespace

TEST_F(SerialPort, OpensTwoSecondsAfterTheFirstPass) {
  serial->tasks();
  advance(Serial::reopenDelayUs - 1000);
  serial->tasks();
  EXPECT_FALSE(serial->isOpen());
  advance(2000);
  serial->tasks();
  EXPECT_TRUE(serial->isOpen());
}

TEST_F(SerialPort, RequestSplitOverManyReadsRunsOnceItsNulArrives) {
  openPort();
  const std::string request = z("read root\\sys\\_ver");
  for (char c : request) {
    EXPECT_EQ(received(), "") << "nothing before the NUL";
    send(std::string(1, c));
  }
  EXPECT_EQ(received(), z(kVer));
  pump(3);
  EXPECT_EQ(received(), "") << "answered once";
}

TEST_F(SerialPort, RequestsArrivingTogetherAllRunInOrder) {
  openPort();
  struct Case {
    std::string bytes;
    std::string replies;
  } cases[] = {
      {z("read root\\sys\\_ver") + z("read root\\sys\\_arch"), z(kVer) + z(kArch)},
      {z(""), z("\r\n")},
      {z("") + z("read root\\sys\\_ver") + "read root\\sys", z("\r\n") + z(kVer)},
      {z("\\_arch"), z(kArch)},  // the tail kept from the write before
  };
  for (const Case& c : cases) {
    send(c.bytes);
    EXPECT_EQ(replies(static_cast<int>(std::count(c.replies.begin(), c.replies.end(), '\0'))), c.replies);
  }
}

TEST_F(SerialPort, LongReplyGoesOutOverPassesBeforeTheNextRequestRuns) {
  addItems(3000);
  const std::string tree = System::rootNode()->getJSON(DESC_FULL, true);
  openPort();
  send(z("browse root") + z("read root\\sys\\_ver"));
  pump(3);
  std::string first = received();
  ASSERT_LT(first.size(), tree.size()) << "the terminal takes the reply in parts";
  EXPECT_EQ(first.find('\0'), std::string::npos);
  EXPECT_EQ(first + replies(2), z(tree) + z(kVer));
}

TEST_F(SerialPort, HostGoingAwayDropsThePendingReplyAndTheBuffer) {
  addItems(3000);
  openPort();
  send(z("browse root") + "read root\\sys\\_a");
  ASSERT_NE(received().size(), 0u);
  host->hangUp();
  testing::internal::CaptureStdout();
  pump();
  fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("I (Serial): Disconnected\n"), std::string::npos);
  EXPECT_FALSE(serial->isOpen());

  connectHost();
  advance(Serial::reopenDelayUs + 1);
  pump();
  ASSERT_TRUE(serial->isOpen());
  // Were the old bytes kept, this would complete "read root\sys\_arch".
  send(z("rch"));
  EXPECT_EQ(replies(1), z("\r\n")) << "no rest of the old reply, no old request text";
}

TEST_F(SerialPort, PortErrorsCloseThePortWhichReopensTwoSecondsLater) {
  struct Case {
    const char* path;
    const char* log;
  } cases[] = {
      {"/dev/full", "ERROR (Serial): /dev/full - write error"},          // reads NULs, refuses writes
      {"/proc/self/mem", "ERROR (Serial): /proc/self/mem - read error"},  // reads fail with EIO
  };
  for (const Case& c : cases) {
    Serial port(System::rootNode(), c.path, 0, 0);
    port.initialize();
    port.tasks();
    advance(Serial::reopenDelayUs + 1);
    testing::internal::CaptureStdout();
    port.tasks();  // opens, then fails on the first request or read of the next pass
    port.tasks();
    EXPECT_FALSE(port.isOpen()) << c.path;
    advance(Serial::reopenDelayUs - 1000);
    port.tasks();
    EXPECT_FALSE(port.isOpen()) << c.path << ": not before 2 s";
    advance(2000);
    port.tasks();
    fflush(stdout);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    size_t opens = 0;
    for (size_t at = log.find("load complete"); at != std::string::npos; at = log.find("load complete", at + 1)) ++opens;
    EXPECT_EQ(opens, 2u) << c.path << ": opened, closed on the error, reopened\n" << log;
  }
}

TEST_F(SerialPort, OverlongRequestIsDiscardedUpToItsNul) {
  openPort();
  struct Case {
    size_t length;  // bytes of 'x' before the tail
    std::string tail;
    std::string replies;
  } cases[] = {
      {Serial::bufferSize - 1, z("") + z("read root\\sys\\_ver"), z("\r\n") + z(kVer)},  // the longest request
      {Serial::bufferSize, z("read root\\sys\\_ver") + z("read root\\sys\\_arch"), z(kArch)},
      {25000, z("read root\\sys\\_ver") + z("read root\\sys\\_arch"), z(kArch)},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    send(std::string(c.length, 'x') + c.tail);
    EXPECT_EQ(replies(static_cast<int>(std::count(c.replies.begin(), c.replies.end(), '\0'))), c.replies)
        << c.length;
    pump(2);
    EXPECT_EQ(received(), "");
  }
  // Two discards in the same second: the first told at once, the second once the second is over.
  const std::string line = "W (Serial): request longer than 9999 bytes discarded";
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
  advance(1000001);
  testing::internal::CaptureStdout();
  pump();
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, line + "\n");
}
