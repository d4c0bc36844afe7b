// The running unit's TCP server under awkward clients: a fourth client, silent and non-reading
// clients, garbage, a request that never ends and abrupt closes; and a soak of 10,000 requests.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "com/Wifi.h"
#include "tests/com/UnitHarness.h"

using namespace std::chrono_literals;

namespace {
const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.2.0\"}";
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

// The local port of a connected socket.
int localPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

constexpr int kTcpEstablished = 1;

// The unit's end of a loopback connection, as /proc/net/tcp lists it: its TCP state and the reply
// bytes it holds that the client has not acknowledged (a client that does not read leaves them
// there).
struct UnitSocket {
  bool found = false;
  int state = 0;
  int64_t unsent = 0;
};

UnitSocket unitSocket(int unitPort, int clientPort) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned local = 0, remote = 0, state = 0;
    unsigned long long unsent = 0;
    // "  sl: ADDR:PORT ADDR:PORT ST TX:RX ...", all but sl in hexadecimal.
    if (sscanf(line.c_str(), " %*d: %*x:%x %*x:%x %x %llx:%*x", &local, &remote, &state, &unsent) != 4) continue;
    if (static_cast<int>(local) == unitPort && static_cast<int>(remote) == clientPort)
      return {true, static_cast<int>(state), static_cast<int64_t>(unsent)};
  }
  return {};
}

// The value client c writes with its request number n.
std::string valueOf(int c, int n) {
  std::string value = "c";
  value += std::to_string(c);
  value += 'n';
  value += std::to_string(n);
  return value;
}
}  // namespace

TEST(UnitTcp, FourthClientIsServedOnlyWhenOneOfThreeLeaves) {
  RunningUnit unit;
  std::vector<std::unique_ptr<TcpClient>> three;
  for (int i = 0; i < 3; ++i) {
    three.push_back(std::make_unique<TcpClient>(unit.port, 20s));
    EXPECT_EQ(three.back()->request("read root\\sys\\_ver"), kVer);
  }
  TcpClient fourth(unit.port);
  ASSERT_TRUE(fourth.sendRequest("read root\\sys\\_arch"));
  std::string reply;
  // Well inside the 5 s the three have before they count as idle.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(fourth.readReply(reply, 300ms)) << "served while three are connected";
    for (auto& client : three) EXPECT_EQ(client->request("read root\\sys\\_ver"), kVer);
  }
  three[0]->closeNow();
  ASSERT_TRUE(fourth.readReply(reply));
  EXPECT_EQ(reply, kArch);
  unit.expectHealthy();
}

TEST(UnitTcp, ClientCompletingNoRequestForFiveSecondsIsDropped) {
  RunningUnit unit;
  TcpClient silent(unit.port, 60s);
  TcpClient active(unit.port);
  ASSERT_TRUE(active.valid() && silent.valid());
  ASSERT_TRUE(silent.sendBytes("read root\\sys")) << "bytes without their NUL do not count";
  auto start = std::chrono::steady_clock::now();
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() - start < 15s) {
    EXPECT_EQ(active.request("read root\\sys\\_ver"), kVer) << "a client completing requests stays";
    dropped = silent.waitClosed(500ms);
  }
  EXPECT_TRUE(dropped);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 4s) << "dropped before its 5 s were up";
  EXPECT_EQ(silent.pending(), "");
  EXPECT_EQ(active.request("read root\\sys\\_ver"), kVer);
  unit.expectHealthy();
}

TEST(UnitTcp, ClientThatNeverReadsDoesNotDelayTheOthers) {
  RunningUnit unit;
  TcpClient greedy(unit.port, 20s, 4096);
  std::string many;
  while (many.size() < 60000) many += z("browse root");
  ASSERT_TRUE(greedy.sendBytes(many));
  TcpClient other(unit.port);
  // A pass of the greedy client's browses of the unit's whole tree takes a while under the
  // sanitizers; the other client is served within that, not after the greedy one is dropped.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(other.request("read root\\sys\\_ver", 4s), kVer) << i;

  // The greedy client's replies pile up in the unit's socket until no buffer takes more; 5 s
  // after the last byte moved the unit drops it. Nothing reads from it meanwhile: a read would be
  // progress, and the unit's close stays behind the replies in the stream. So the wait watches
  // the unit's end of the connection in the kernel's table, and gives up only when that end has
  // held the client for a minute without taking another byte for it.
  const int greedyPort = localPort(greedy.fd());
  UnitSocket last;
  int64_t most = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  for (;;) {
    const UnitSocket now = unitSocket(unit.port, greedyPort);
    if (!now.found || now.state != kTcpEstablished) break;
    if (now.unsent > most) {
      most = now.unsent;
      lastProgress = std::chrono::steady_clock::now();
    }
    ASSERT_LT(std::chrono::steady_clock::now() - lastProgress, 60s) << "kept a client that made no progress";
    last = now;
    ASSERT_EQ(other.request("read root\\sys\\_ver"), kVer) << "the other client is served meanwhile";
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(last.unsent, 0) << "dropped while its replies were blocked";
  // Closed on the unit's side: reading now drains the replies that went out and meets the end.
  EXPECT_TRUE(greedy.waitClosed(FramedClient::kPatience));
  EXPECT_EQ(other.request("read root\\sys\\_ver"), kVer);
  unit.expectHealthy();
}

// Another program holds the unit's port, as a second instance on the same PC would: the unit keeps
// trying, tells it at most once a second (first with the port and how to choose another), and
// serves as soon as the port is free.
TEST(UnitTcp, PortHeldByAnotherProgramIsToldOnceASecondAndServedOnceFree) {
  const int port = freeTcpPort();
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << strerror(errno);
  ASSERT_EQ(listen(holder, 1), 0);

  UnitProcess unit;
  const auto start = std::chrono::steady_clock::now();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  const std::string failed = "ERROR (Wifi): Listen socket unable to bind: errno 98";
  ASSERT_TRUE(process.waitForOutput(failed + " (port " + std::to_string(port) +
                                        ": Address already in use; trying again; PEDALYARD_TCP_PORT chooses another port)\n",
                                    60s))
      << process.output();
  // A few seconds of retrying: the first line at once, then one a second at most, whatever the
  // machine's load (a slow unit only tries less often).
  ASSERT_TRUE(process.waitForCount(failed, 5, 60s)) << process.output();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  const std::string out = process.output();
  EXPECT_LE(process.countInOutput(failed), 1 + static_cast<int>(seconds.count())) << out;
  EXPECT_EQ(process.countInOutput("I (Wifi): Listen socket created"), 1) << out;
  EXPECT_NE(out.find(" times)\n"), std::string::npos) << "later lines count the attempts\n" << out;

  close(holder);
  TcpClient client(port);
  EXPECT_EQ(client.request("read root\\sys\\_ver"), kVer) << process.output();
  EXPECT_EQ(process.countInOutput("I (Wifi): Listen socket bound to port " + std::to_string(port) + " after "), 1);
  EXPECT_TRUE(process.running());
  EXPECT_EQ(process.output().find("Sanitizer"), std::string::npos);
  process.stop(SIGTERM);
}

TEST(UnitTcp, GarbageEndlessRequestsAndAbruptClosesLeaveTheServerServing) {
  RunningUnit unit;
  TcpClient good(unit.port, 60s);
  ASSERT_EQ(good.request("read root\\sys\\_ver"), kVer);
  {
    TcpClient noise(unit.port);
    std::string garbage;
    uint32_t seed = 99;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      garbage += static_cast<char>(seed >> 24);
    }
    noise.sendBytes(garbage + z(""));
    EXPECT_EQ(good.request("read root\\sys\\_ver"), kVer);
    noise.abort();
  }
  {
    TcpClient endless(unit.port);
    // A megabyte without a NUL: the server takes what its buffer holds and runs none of it.
    endless.sendBytes(std::string(1024 * 1024, 'x'), 3s);
    EXPECT_EQ(good.request("read root\\sys\\_ver"), kVer);
    endless.abort();
  }
  {
    TcpClient halfway(unit.port);
    halfway.sendBytes("write root\\sys\\alias:{\"value\":\"never\"}");
    halfway.abort();
  }
  for (int i = 0; i < 5; ++i) {
    TcpClient next(unit.port);
    EXPECT_EQ(next.request("read root\\sys\\alias"), "root\\sys\\alias:{\"value\":\"\"}");
    EXPECT_EQ(good.request("read root\\sys\\_ver"), kVer);
  }
  unit.expectHealthy();
}

TEST(UnitTcp, RequestOverTheLimitIsToldAtOnceAndTheNextClientAnswered) {
  RunningUnit unit;
  TcpClient good(unit.port, 60s);
  const std::string alias = "root\\sys\\alias:{\"value\":\"\"}";
  ASSERT_EQ(good.request("read root\\sys\\alias"), alias);

  // The longest request taken: its reply comes back.
  std::string longest = "read root\\sys\\alias\r\n";
  longest.resize(Wifi::maxRequestBytes, 'x');
  EXPECT_EQ(good.request(longest), alias);

  // 4000 lines, 92 kB: the client sees its connection closed at once, and the unit says why.
  std::string lines;
  for (int i = 0; i < 4000; ++i) lines += "browse root\\sys\\alias\r\n";
  {
    TcpClient big(unit.port);
    const auto sent = std::chrono::steady_clock::now();
    big.sendBytes(z(lines));
    EXPECT_TRUE(big.waitClosed(20s));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 3s);
    EXPECT_EQ(big.pending(), "");
  }
  EXPECT_TRUE(unit.process->waitForOutput("W (Wifi): request longer than 65534 bytes, connection closed\n", 20s))
      << unit.process->output();

  TcpClient next(unit.port);
  EXPECT_EQ(next.request("read root\\sys\\alias"), alias);
  EXPECT_EQ(good.request("read root\\sys\\alias"), alias);
  unit.expectHealthy();
}

// Three clients, 10,000 requests in all, every other round a pipelined batch: each reply must be
// the one for its request, in order, and the unit's memory must not grow with the traffic.
TEST(UnitSoakThreads, TenThousandRequestsFromThreeClients) {
  RunningUnit unit;
  const char* paths[] = {"root\\sys\\alias", "root\\sys\\wifi\\ssid", "root\\sys\\wifi\\password"};
  constexpr int kPerClient = 3334;
  constexpr int kWarmUp = 300;
  std::atomic<int> done{0};
  std::atomic<int> wrong{0};
  std::atomic<int> warm{0};
  std::atomic<bool> measured{false};
  long before = 0;

  auto run = [&](int c) {
    TcpClient client(unit.port, 60s);
    const std::string path = paths[c];
    // The password node never reports its value.
    auto readBack = [&](const std::string& value) {
      return path + ":{\"value\":\"" + (c == 2 ? "" : value) + "\"}";
    };
    int sent = 0;
    bool counted = false;
    for (int round = 0; sent < kPerClient; ++round) {
      int batch = round % 2 == 0 ? 1 : std::min(15, kPerClient - sent);
      std::string bytes;
      std::vector<std::string> expected;
      for (int k = 0; k < batch; ++k, ++sent) {
        const std::string value = valueOf(c, sent);
        const std::string line = path + ":{\"value\":\"" + value + "\"}";
        switch (sent % 3) {
          case 0:
            bytes += z("write " + line);
            expected.push_back(line + "\r\n");
            break;
          case 1:
            bytes += z("read " + path);
            expected.push_back(readBack(valueOf(c, sent - 1)));
            break;
          default:
            bytes += z("read root\\sys\\_ver");
            expected.push_back(kVer);
            break;
        }
      }
      if (!client.sendBytes(bytes)) {
        ++wrong;
        return;
      }
      for (const std::string& e : expected) {
        std::string reply;
        if (!client.readReply(reply, 10s) || reply != e) ++wrong;
      }
      done += batch;
      if (!counted && sent >= kWarmUp) {
        counted = true;
        ++warm;
        // Every client pauses until the reference measure was taken.
        while (!measured.load()) std::this_thread::sleep_for(1ms);
      }
    }
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c) clients.emplace_back(run, c);
  while (warm.load() < 3) {
    std::this_thread::sleep_for(5ms);
    unit.process->output();  // keep the unit's log pipe drained
  }
  before = unit.residentKb();
  measured.store(true);
  for (std::thread& t : clients) t.join();
  long after = unit.residentKb();

  EXPECT_EQ(done.load(), 3 * kPerClient);
  EXPECT_GE(done.load(), 10000);
  EXPECT_EQ(wrong.load(), 0);
  RecordProperty("rss_before_kb", static_cast<int>(before));
  RecordProperty("rss_after_kb", static_cast<int>(after));
  printf("resident memory of the unit: %ld kB after warm-up, %ld kB after %d requests\n", before, after,
         done.load());
#ifndef PEDALYARD_SANITIZED
  // Sanitizer builds keep freed memory in quarantine, so only the plain build is measured.
  EXPECT_LT(after - before, 1024) << "kB of growth";
#endif
  unit.expectHealthy();
}
