// Where the unit's TCP server listens on a PC: the loopback address unless PEDALYARD_TCP_ADDRESS
// names another, since whoever reaches the port can change every value and install an image.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

namespace {
using namespace std::chrono_literals;

// The local IPv4 addresses with a listening socket on `port`, from the kernel's own table.
std::vector<std::string> listeningAddresses(int port) {
  std::vector<std::string> found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    char local[64] = {}, remote[64] = {};
    unsigned state = 0;
    if (sscanf(line.c_str(), " %*d: %63s %63s %x", local, remote, &state) != 3 || state != 0x0A) continue;
    unsigned address = 0, localPort = 0;
    if (sscanf(local, "%X:%X", &address, &localPort) != 2 || static_cast<int>(localPort) != port) continue;
    in_addr in{};
    in.s_addr = address;  // the table holds the address as the kernel stores it
    found.emplace_back(inet_ntoa(in));
  }
  return found;
}

// A blocking connect to address:port; true when it was accepted.
bool connects(const std::string& address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
  close(fd);
  return ok;
}

// Waits until something listens on the port; its addresses.
std::vector<std::string> awaitListening(int port) {
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  std::vector<std::string> found = listeningAddresses(port);
  while (found.empty() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(10ms);
    found = listeningAddresses(port);
  }
  return found;
}
}  // namespace

TEST(UnitTcpAddress, ListensWhereTheSettingSays) {
  struct Case {
    const char* setting;  // empty: unset
    const char* listens;
    const char* reachedAt;     // a client there is served
    const char* notReachedAt;  // nothing listens there (null: no such check)
    const char* says;          // a line the unit prints (null: none about the address)
  } cases[] = {
      {"", "127.0.0.1", "127.0.0.1", "127.0.0.2", nullptr},
      {"0.0.0.0", "0.0.0.0", "127.0.0.2", nullptr, nullptr},
      {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.1", nullptr},
      {"every interface", "127.0.0.1", "127.0.0.1", "127.0.0.2",
       "W (Wifi): PEDALYARD_TCP_ADDRESS=every interface is no IPv4 address, listening on 127.0.0.1 only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    UnitProcess unit;
    const int port = freeTcpPort();
    ChildProcess& p = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}, {"PEDALYARD_TCP_ADDRESS", c.setting}});
    EXPECT_EQ(awaitListening(port), std::vector<std::string>{c.listens}) << p.output();
    EXPECT_TRUE(connects(c.reachedAt, port));
    if (c.notReachedAt != nullptr) {
      EXPECT_FALSE(connects(c.notReachedAt, port));
    }
    if (std::string(c.reachedAt) == "127.0.0.1") {
      TcpClient client(port, 20s);
      EXPECT_NE(client.request("read root\\sys\\_name").find("root\\sys\\_name:"), std::string::npos);
    }
    if (c.says != nullptr) {
      EXPECT_EQ(p.countInOutput(c.says), 1) << p.output();
    } else {
      EXPECT_EQ(p.countInOutput("PEDALYARD_TCP_ADDRESS"), 0) << p.output();
    }
    p.stop(SIGTERM, 30s);
  }
}

// An address this PC does not have cannot be listened on: the unit says which setting moves it,
// not the port's, and keeps trying as for a taken port.
TEST(UnitTcpAddress, AnAddressNotOfThisMachineIsToldWithItsSetting) {
  UnitProcess unit;
  const int port = freeTcpPort();
  // 192.0.2.1 is reserved for documentation: no machine has it.
  ChildProcess& p = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}, {"PEDALYARD_TCP_ADDRESS", "192.0.2.1"}});
  ASSERT_TRUE(p.waitForOutput("Listen socket unable to bind", 60s)) << p.output();
  EXPECT_EQ(p.countInOutput("Cannot assign requested address; trying again; PEDALYARD_TCP_ADDRESS chooses another "
                            "address)"),
            1)
      << p.output();
  EXPECT_EQ(p.countInOutput("PEDALYARD_TCP_PORT chooses"), 0) << p.output();
  EXPECT_TRUE(listeningAddresses(port).empty());
  EXPECT_TRUE(p.running());
  p.stop(SIGTERM, 30s);
}
