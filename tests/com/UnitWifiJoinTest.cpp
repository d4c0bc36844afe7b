// The running unit's network joining: the join command drops the connection wlan0 already has, so
// it must never run without a network name; once a name is written it is joined, and again at the
// next start from the stored name. The host profile logs each command instead of running it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "nodes/NodeItem.h"
#include "tests/com/UnitHarness.h"

using namespace std::chrono_literals;

namespace {
// How the host profile logs the join (the network texts hidden).
const std::string kJoin =
    "I (Host): not run on this PC: { sudo nmcli device disconnect wlan0; sudo nmcli connection delete '...'; "
    "sudo nmcli --wait 10 device wifi connect '...' password '...' ifname wlan0; } > /dev/null 2>&1";
const std::string kStatePath = "root\\sys\\wifi\\state";

std::string stateLine(const char* state) { return kStatePath + ":{\"value\":\"" + state + "\"}"; }

// The storage file of the network name: named by its path, whatever tree holds it.
std::string ssidFileName() {
  NodeItem root(nullptr, "root", "", "", "system");
  NodeItem sys(&root, "sys", "", "", "system");
  NodeItem folder(&sys, "wifi", "", "", "vfolder");
  NodeItem ssid(&folder, "ssid", "", "", "string");
  ssid.createId();
  return ssid.getStorageId();
}

// The unit on the same home directory each time it starts.
struct WifiUnit {
  ChildProcess& start() {
    port = freeTcpPort();
    ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
    EXPECT_TRUE(process.waitForOutput("I (Wifi MDNS): Avahi daemon restarted", 60s)) << process.output();
    return process;
  }
  UnitProcess unit;
  int port = 0;
};
}  // namespace

TEST(UnitWifiJoin, NoJoinWithoutANetworkNameThenJoinOnceOneIsWritten) {
  WifiUnit wifi;
  ChildProcess& first = wifi.start();
  TcpClient client(wifi.port, 60s);
  ASSERT_EQ(client.request("write root\\sys\\wifi\\password:{\"value\":\"a key alone\"}"),
            "root\\sys\\wifi\\password:{\"value\":\"a key alone\"}\r\n");
  // Longer than one pass of the handler (5 s): a join would have shown by now.
  for (int i = 0; i < 12; ++i) {
    const std::string state = client.request("read " + kStatePath);
    if (state != stateLine("DISCONNECTED")) {
      ADD_FAILURE() << "after " << i * 500 << " ms: " << state;
      break;
    }
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(first.output().find("nmcli"), std::string::npos) << first.output();

  ASSERT_EQ(client.request("write root\\sys\\wifi\\ssid:{\"value\":\"Stage net\"}"),
            "root\\sys\\wifi\\ssid:{\"value\":\"Stage net\"}\r\n");
  ASSERT_TRUE(first.waitForOutput(kJoin, 30s)) << first.output();
  EXPECT_EQ(first.countInOutput(kJoin), 1);
  // The host profile's check answers connected.
  for (int i = 0; i < 40 && client.request("read " + kStatePath) != stateLine("CONNECTED"); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(client.request("read " + kStatePath), stateLine("CONNECTED"));
  EXPECT_TRUE(first.running());
}

TEST(UnitWifiJoin, StoredNetworkNameIsJoinedAtStart) {
  WifiUnit wifi;
  std::filesystem::create_directories(wifi.unit.home.file("storage"));
  writeFile(wifi.unit.home.file("storage/" + ssidFileName()), std::string("Stage net", 10));
  ChildProcess& process = wifi.start();
  EXPECT_TRUE(process.waitForOutput(kJoin, 30s)) << process.output();
  TcpClient client(wifi.port, 60s);
  EXPECT_EQ(client.request("read root\\sys\\wifi\\ssid"), "root\\sys\\wifi\\ssid:{\"value\":\"Stage net\"}");
}
