// The running unit's serial port on a PC as a careless or hostile client meets it: a client that
// floods it, two clients opening it at the same moment, and a home where its link cannot be made
// for a while or is taken away.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include "tests/com/UnitHarness.h"
#include "tests/support/SmallDisk.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";

std::string aliasLine(const std::string& text) { return "root\\sys\\alias:{\"value\":\"" + text + "\"}"; }

// CPU time (clock ticks) used so far by the unit's thread of that name; -1 when it has none.
long threadTicks(pid_t pid, const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    const std::string stat = readFile(task.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != name)
      continue;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(stat.substr(close + 2));
    std::string skipped;
    for (int field = 3; field <= 13; ++field) fields >> skipped;
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
  }
  return -1;
}

// What a client of the port sees when it polls: hung up once the unit has cut it off.
bool hungUp(const FramedClient& client) {
  pollfd p{client.fd(), POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

// Opens the port and asks; a client cut off at once (its open came with another's) opens it again,
// as the README tells clients to. The reply, or "<no reply>".
std::string askAsNewClient(const std::string& path, const std::string& request, std::unique_ptr<FramedClient>& client) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    client = std::make_unique<SerialClient>(path);
    if (!client->valid()) {
      std::this_thread::sleep_for(20ms);
      continue;
    }
    std::string reply;
    if (client->sendRequest(request) && client->readReply(reply)) return reply;
    if (!hungUp(*client)) return "<no reply>";
  }
  return "<no reply>";
}

// One client writing requests from one thread as fast as the port takes them while another thread
// reads everything that comes back.
class Flood {
 public:
  Flood(int fd, const std::string& request, int times) : fd_(fd) {
    writer_ = std::thread([this, request, times] { write(request + std::string(1, '\0'), times); });
    reader_ = std::thread([this] { read(); });
  }
  ~Flood() {
    stop_ = true;
    writer_.join();
    reader_.join();
  }
  long replies() const { return replies_; }
  long bytes() const { return bytes_; }

 private:
  void write(const std::string& request, int times) {
    for (int i = 0; i < times && !stop_; ++i)
      for (size_t done = 0; done < request.size() && !stop_;) {
        const ssize_t n = ::write(fd_, request.data() + done, request.size() - done);
        if (n > 0) {
          done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
          pollfd p{fd_, POLLOUT, 0};
          poll(&p, 1, 50);
        } else {
          return;  // cut off
        }
      }
  }
  void read() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;  // cut off
      if (n < 0) continue;
      bytes_ += n;
      replies_ += std::count(buffer, buffer + n, '\0');
    }
  }

  const int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<long> replies_{0};
  std::atomic<long> bytes_{0};
  std::thread writer_;
  std::thread reader_;
};

// Waits until `done` holds; false when it did not within the time.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}
}  // namespace

// The relay between the client's terminal and the unit's waits for either side without spinning,
// and neither direction waits for the other: replies keep flowing while requests pour in, and a
// new client is served at once.
TEST(UnitSerialPort, AFloodKeepsFlowingWithTheRelayMostlyIdleAndTheNextClientIsAnswered) {
  RunningUnit unit;
  auto flooding = unit.client(Link::Serial);
  ASSERT_TRUE(flooding->valid());
  ASSERT_EQ(flooding->request("read root\\sys\\_arch"), kArch) << unit.process->output();
  const pid_t pid = unit.process->pid();
  ASSERT_GE(threadTicks(pid, "serialLink"), 0) << "the relay thread is named serialLink";

  Flood flood(flooding->fd(), "browse root", 20000);
  ASSERT_TRUE(waitUntil([&] { return flood.replies() >= 2; }, 60s)) << unit.process->output();
  // Over a window of whole-tree replies, however long the machine takes for them.
  const long startBytes = flood.bytes();
  const long startTicks = threadTicks(pid, "serialLink");
  const auto start = Clock::now();
  constexpr long kWindowBytes = 4L << 20;
  EXPECT_TRUE(waitUntil([&] { return flood.bytes() - startBytes >= kWindowBytes; }, 120s))
      << "the replies stopped after " << flood.replies() << " of them\n"
      << unit.process->output().substr(0, 4000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = static_cast<double>(threadTicks(pid, "serialLink") - startTicks) / sysconf(_SC_CLK_TCK);
  std::cout << "relay: " << cpu << " s of CPU in " << seconds << " s moving " << (flood.bytes() - startBytes)
            << " bytes (" << flood.replies() << " replies)\n";
  EXPECT_LT(cpu, 0.2 * seconds) << "the relay thread used " << 100 * cpu / seconds << " % of a core";

  // The flood still goes on when the next client opens the port: it cuts the flooding one off and
  // gets its own reply.
  std::unique_ptr<FramedClient> next;
  EXPECT_EQ(askAsNewClient(unit.serialPath, "read root\\sys\\_arch", next), kArch) << unit.process->output();
  EXPECT_TRUE(flooding->waitClosed(20s)) << "the flooding client is cut off";
  unit.expectHealthy();
}

// A opens the port and writes, B opens it at the same moment: whether B's open lands on A's
// terminal or on the next one, B never gets A's bytes joined to its own or A's replies, and A is
// cut off. A's half request ends where B's first line would complete it ("read root\sys\_na" +
// "me"); joined, B's reply would start with the name line.
TEST(UnitSerialPort, TwoClientsOpeningAtOnceNeverShareATerminal) {
  RunningUnit unit;
  struct Kind {
    const char* what;
    std::string bytes;
  } const kinds[] = {
      {"half a request", "read root\\sys\\_na"},
      {"a request with a long reply", std::string("browse root") + '\0'},
  };
  for (int round = 0; round < 30; ++round) {
    const Kind& kind = kinds[round % 2];
    SCOPED_TRACE(std::string(kind.what) + ", round " + std::to_string(round));
    SerialClient first(unit.serialPath);
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(first.sendBytes(kind.bytes));
    std::unique_ptr<FramedClient> second;
    const std::string mine = aliasLine("second " + std::to_string(round));
    EXPECT_EQ(askAsNewClient(unit.serialPath, "me\r\nwrite " + mine, second).substr(0, 300), mine + "\r\n")
        << unit.process->output().substr(0, 4000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->request("write " + aliasLine("again")).substr(0, 300), aliasLine("again") + "\r\n");
    EXPECT_EQ(second->pending(), "") << "nothing else came";
    EXPECT_TRUE(first.waitClosed(20s)) << "the first is cut off";
  }
  unit.expectHealthy();
}

namespace {
// Takes every inode a small home has left with empty files ("<home>/fill/N"); free() gives them back.
class InodeFiller {
 public:
  explicit InodeFiller(const std::string& home) : dir_(home + "/fill") { fs::create_directory(dir_); }
  // Creates files until the home has no inode left.
  void fill() {
    for (;;) {
      const std::string path = dir_ + "/" + std::to_string(next_++);
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return;
      close(fd);
    }
  }
  void free() { fs::remove_all(dir_); }

 private:
  std::string dir_;
  long next_ = 0;
};

std::string linkTarget(const std::string& link) {
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? "" : target.string();
}

// The terminal a client holds.
std::string terminalOf(const FramedClient& client) {
  char name[128];
  return ttyname_r(client.fd(), name, sizeof(name)) == 0 ? name : "";
}
}  // namespace

// When the home has no inode left the link cannot be made anew: it never stays on the terminal a
// client took (which may later be another program's), and once inodes are free again the port
// answers within seconds.
TEST(UnitSerialPort, AHomeOutOfInodesNeverLeavesTheLinkOnATakenTerminalAndThePortComesBack) {
  TempDir home;
  SmallDisk disk(home.path(), 16 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  ASSERT_EQ(mount("tmpfs", home.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "nr_inodes=2048"), 0)
      << strerror(errno);
  RunningUnit unit({{"PEDALYARD_HOME", home.path()}});
  ASSERT_FALSE(unit.serialPath.empty());
  {
    auto client = unit.client(Link::Serial);
    ASSERT_EQ(client->request("read root\\sys\\_arch"), kArch) << unit.process->output();
  }
  InodeFiller filler(home.path());
  filler.fill();

  // A client opens the port while the home is full: the link moves on, or goes.
  auto client = unit.client(Link::Serial);
  ASSERT_EQ(client->request("read root\\sys\\_arch"), kArch) << unit.process->output();
  const std::string taken = terminalOf(*client);
  ASSERT_FALSE(taken.empty());
  EXPECT_TRUE(waitUntil([&] { return linkTarget(unit.serialPath) != taken; }, 20s))
      << "the link still names the terminal the client took";

  // The link taken away, and its inode too: it cannot be made until inodes are freed.
  fs::remove(unit.serialPath);
  filler.fill();
  client.reset();
  const std::string cause = "host serial port " + unit.serialPath + ": ";
  EXPECT_TRUE(unit.process->waitForOutput(cause, 20s)) << unit.process->output();
  EXPECT_NE(unit.process->output().find("No space left on device"), std::string::npos) << unit.process->output();
  EXPECT_TRUE(linkTarget(unit.serialPath).empty());

  filler.free();
  const auto freed = Clock::now();
  std::unique_ptr<FramedClient> next;
  EXPECT_TRUE(waitUntil([&] { return !linkTarget(unit.serialPath).empty(); }, 15s)) << unit.process->output();
  EXPECT_EQ(askAsNewClient(unit.serialPath, "read root\\sys\\_arch", next), kArch) << unit.process->output();
  EXPECT_LT(Clock::now() - freed, 15s) << "answered within 15 s of the freeing";
  EXPECT_EQ(unit.process->countInOutput("ERROR (Serial): " + cause), 1) << "told once\n" << unit.process->output();
  EXPECT_TRUE(unit.process->waitForOutput("works again", 5s)) << unit.process->output();
  EXPECT_EQ(unit.process->countInOutput("I (Serial): host serial port "), 1) << "the port is named once";
  unit.expectHealthy();
}

// Whatever takes the link's place - nothing, a file, a folder - the link comes back within seconds
// once it can; a folder in the way is told once, and the port never falls back to the board's
// device.
TEST(UnitSerialPort, ALinkRemovedOrReplacedComesBack) {
  RunningUnit unit;
  struct Case {
    const char* what;
    void (*replace)(const std::string& link);
    bool told;
  } const cases[] = {
      {"removed", [](const std::string& link) { fs::remove(link); }, false},
      {"replaced by a file",
       [](const std::string& link) {
         fs::remove(link);
         writeFile(link, "not a terminal");
       },
       false},
      {"replaced by a folder with content",
       [](const std::string& link) {
         fs::remove(link);
         fs::create_directory(link);
         writeFile(link + "/inside", "x");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.replace(unit.serialPath);
    if (c.told) {
      EXPECT_TRUE(unit.process->waitForOutput("ERROR (Serial): host serial port " + unit.serialPath, 20s))
          << unit.process->output();
      fs::remove_all(unit.serialPath);
    }
    EXPECT_TRUE(waitUntil([&] { return !linkTarget(unit.serialPath).empty(); }, 20s)) << unit.process->output();
    std::unique_ptr<FramedClient> client;
    EXPECT_EQ(askAsNewClient(unit.serialPath, "read root\\sys\\_arch", client), kArch) << unit.process->output();
  }
  const std::string out = unit.process->output();
  EXPECT_EQ(unit.process->countInOutput("ERROR (Serial): host serial port "), 1) << out;
  EXPECT_EQ(out.find("ttyGS0"), std::string::npos) << out;
  unit.expectHealthy();
}

// A home the unit cannot write: the port's link cannot be made there, which is told once with the
// system's reason, and the board's device is never tried in its place. Whatever stands there (a
// link left by a unit that was killed, naming a terminal that may by now be another program's) is
// never named as the port; the line says what stands there, and the port is named once the home
// can be written again.
TEST(UnitSerialPort, AReadOnlyHomeNeverNamesWhatStandsAtTheLinkAndTheBoardsDeviceIsNeverOpened) {
  struct Case {
    const char* what;
    const char* stale;  // the target of a link left in the home, or null
    std::string standing;
  } const cases[] = {
      {"an empty home", nullptr, "nothing stands at "},
      {"a home holding a stale link", "/dev/pts/999", " is a link to /dev/pts/999, which is not this unit's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    SmallDisk disk(home.path(), 16 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string link = home.path() + "/serial";
    if (c.stale != nullptr) {
      ASSERT_EQ(symlink(c.stale, link.c_str()), 0) << strerror(errno);
    }
    ASSERT_EQ(mount("tmpfs", home.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
        << strerror(errno);
    UnitProcess unit;
    ChildProcess& process =
        unit.start({{"PEDALYARD_HOME", home.path()}, {"PEDALYARD_TCP_PORT", std::to_string(freeTcpPort())}});
    // Told once the transport has opened its end, in place of the line that names the port.
    const std::string notNamed = "W (Serial): the host serial port is not named yet: ";
    ASSERT_TRUE(process.waitForOutput(notNamed, 60s)) << process.output();
    std::string out = process.output();
    const size_t at = out.find(notNamed);
    const std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(c.stale != nullptr ? link + c.standing : c.standing + link), std::string::npos) << line;
    EXPECT_NE(line.find("Read-only file system"), std::string::npos) << line;
    EXPECT_EQ(out.find("host serial port " + link + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ttyGS0"), std::string::npos) << out;
    EXPECT_EQ(process.countInOutput("ERROR (Serial): host serial port "), 1) << out;
    EXPECT_EQ(linkTarget(link), c.stale != nullptr ? c.stale : "");

    // Writable again: the link is made and only then named, once, and it reaches the unit.
    ASSERT_EQ(mount("tmpfs", home.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr), 0)
        << strerror(errno);
    EXPECT_TRUE(process.waitForOutput("I (Serial): host serial port " + link + "\n", 20s)) << process.output();
    std::unique_ptr<FramedClient> client;
    EXPECT_EQ(askAsNewClient(link, "read root\\sys\\_arch", client), kArch) << process.output();
    EXPECT_EQ(process.countInOutput("I (Serial): host serial port "), 1) << process.output();
    EXPECT_EQ(process.countInOutput(notNamed), 1) << process.output();
    EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos) << process.output();
  }
}

// However the unit is stopped in the ordinary way, in either mode, the link goes with it: the
// terminal it named is freed, and the next program given that number would get what a client sends.
TEST(UnitSerialPort, TheLinkGoesWhenTheUnitStops) {
  const struct {
    int signal;
    const char* startLine;  // PEDALYARD_GPIOGET: "0" starts the update application
  } cases[] = {{SIGTERM, ""}, {SIGINT, ""}, {SIGHUP, ""}, {SIGTERM, "0"}};
  for (const auto& c : cases) {
    const int signal = c.signal;
    SCOPED_TRACE(testing::Message() << strsignal(signal) << (*c.startLine != '\0' ? " in update mode" : ""));
    RunningUnit unit(std::map<std::string, std::string>{{"PEDALYARD_GPIOGET", c.startLine}});
    ASSERT_FALSE(unit.serialPath.empty());
    std::unique_ptr<FramedClient> client;
    ASSERT_EQ(askAsNewClient(unit.serialPath, "read root\\sys\\_arch", client), kArch) << unit.process->output();
    ASSERT_TRUE(waitUntil([&] { return linkTarget(unit.serialPath).rfind("/dev/pts/", 0) == 0; }, 20s));
    EXPECT_EQ(unit.process->stop(signal, 10s), 128 + signal) << unit.process->output();
    std::error_code error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(unit.serialPath, error))) << linkTarget(unit.serialPath);
    EXPECT_EQ(unit.process->output().find("Sanitizer"), std::string::npos) << unit.process->output();
    unit.process = nullptr;
  }
}
