// The running unit's Bluetooth LE transport beside its TCP and serial transports: with BlueZ that
// comes up after the unit, without any system bus, with a system bus that restarts, under a flood
// of requests and with two centrals of different MTUs.
#include <gtest/gtest.h>

#include <map>

#include "com/Bluetooth.h"
#include "tests/app/UnitProcess.h"
#include "tests/com/BleTestBus.h"
#include "tests/com/ComClients.h"

using namespace std::chrono_literals;

namespace {
const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.2.0\"}";

// The unit in the host profile on the given system bus address, with its TCP port and the path
// of its serial port.
struct BusUnit {
  explicit BusUnit(const std::string& busAddress, const std::string& deviceAddress = "") {
    port = freeTcpPort();
    std::map<std::string, std::string> env = {{"PEDALYARD_TCP_PORT", std::to_string(port)},
                                              {"DBUS_SYSTEM_BUS_ADDRESS", busAddress}};
    if (!deviceAddress.empty()) env["PEDALYARD_ADDRESS"] = deviceAddress;
    process = &unit.start(env);
    serialPath = waitSerialPort(*process, 60s);
    EXPECT_FALSE(serialPath.empty()) << process->output();
  }
  ~BusUnit() { process->stop(SIGTERM); }

  // One request over TCP and one over the serial port, both answered.
  void expectTcpAndSerialServe() {
    TcpClient tcp(port, 60s);
    EXPECT_EQ(tcp.request("read root\\sys\\_ver"), kVer);
    SerialClient serial(serialPath);
    EXPECT_EQ(serial.request("read root\\sys\\_ver"), kVer);
  }
  void expectHealthy() {
    EXPECT_TRUE(process->running());
    std::string out = process->output();
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
  }

  UnitProcess unit;
  ChildProcess* process = nullptr;
  int port = 0;
  std::string serialPath;
};

std::string z(const std::string& text) { return text + std::string(1, '\0'); }

// The replies carried by notifications: split at each NUL; a trailing piece without NUL is left out.
std::vector<std::string> replies(const std::vector<std::string>& notifications) {
  std::string all;
  for (const auto& n : notifications) all += n;
  std::vector<std::string> out;
  for (size_t end = all.find('\0'), start = 0; end != std::string::npos; start = end + 1, end = all.find('\0', start))
    out.push_back(all.substr(start, end - start));
  return out;
}

// The unit's GATT objects as registered with the mocked BlueZ, notifications on TX watched.
struct Gatt {
  explicit Gatt(BleTestBus& bus) {
    auto application = bus.application();
    owner = application->owner;
    BleGattView view(application->objects);
    rx = view.chars[BLE_UART_RX_UUID].path;
    tx = view.chars[BLE_UART_TX_UUID].path;
    bus.watchNotifications(owner, tx);
    std::string error;
    EXPECT_TRUE(bus.startNotify(owner, tx, &error)) << error;
  }
  std::string owner, rx, tx;
};

bool registered(BleTestBus& bus, std::chrono::milliseconds timeout) {
  return bus.pump([&] { return !bus.application()->owner.empty() && !bus.advertisement()->owner.empty(); }, timeout);
}
}  // namespace

TEST(UnitBluetooth, ServesBesideTcpAndSerialOnceBlueZComesUp) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  BusUnit unit(bus.address());
  EXPECT_TRUE(unit.process->waitForOutput("W (BLE): No default_adapter found", 60s)) << unit.process->output();
  unit.expectTcpAndSerialServe();

  ASSERT_TRUE(bus.startBlueZ());
  ASSERT_TRUE(bus.pump([&] { return !bus.application()->owner.empty() && !bus.advertisement()->owner.empty(); }, 60s))
      << unit.process->output();
  auto application = bus.application();
  BleGattView view(application->objects);
  const std::string tx = view.chars[BLE_UART_TX_UUID].path;
  const std::string rx = view.chars[BLE_UART_RX_UUID].path;
  bus.watchNotifications(application->owner, tx);
  GVariant* started = bus.call(application->owner, tx, "org.bluez.GattCharacteristic1", "StartNotify", nullptr);
  ASSERT_NE(started, nullptr);
  g_variant_unref(started);
  const std::string request = "read root\\sys\\_ver" + std::string(1, '\0');
  GVariant* written = bus.call(application->owner, rx, "org.bluez.GattCharacteristic1", "WriteValue",
                               g_variant_new("(@ay@a{sv})",
                                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, request.data(), request.size(), 1),
                                             g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
  ASSERT_NE(written, nullptr);
  g_variant_unref(written);
  std::string reply;
  EXPECT_TRUE(bus.pump(
      [&] {
        reply.clear();
        for (const auto& n : bus.notifications()) reply += n;
        return !reply.empty() && reply.back() == '\0';
      },
      60s));
  EXPECT_EQ(reply, kVer + std::string(1, '\0'));
  unit.expectTcpAndSerialServe();
  unit.expectHealthy();
}

TEST(UnitBluetooth, WithoutSystemBusItLogsAndKeepsServing) {
  TempDir dir;
  BusUnit unit("unix:path=" + dir.file("no-bus"));
  EXPECT_TRUE(unit.process->waitForOutput("W (BLE): Bluetooth off: no system bus", 60s))
      << unit.process->output();
  unit.expectTcpAndSerialServe();
  unit.expectHealthy();
}

// Every address the unit publishes is its one device address: the advertisement's manufacturer data
// with two added to the last byte (no carry), the service record's as it is, and the default
// password is derived from it. An address given to the host profile stands for the adapter's.
TEST(UnitBluetooth, AdvertisementAndServiceRecordPublishTheSameAddress) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  ASSERT_TRUE(bus.startBlueZ());
  BusUnit unit(bus.address(), "dc:a6:32:01:02:ff");
  ASSERT_TRUE(bus.pump([&] { return !bus.advertisement()->owner.empty(); }, 60s)) << unit.process->output();
  EXPECT_EQ(bleProperties(bus.advertisement()->objects)["ManufacturerData"],
            "{uint16 65535: <[byte 0xdc, 0xa6, 0x32, 0x01, 0x02, 0x01]>}");
  // The service record is written by the TCP transport's start, beside the Bluetooth thread's: it
  // may come after the advertisement.
  EXPECT_TRUE(unit.process->waitForOutput("<name replace-wildcards=\"yes\">kavro0102FF</name>", 60s))
      << unit.process->output();
  EXPECT_TRUE(unit.process->waitForOutput("<txt-record>MAC=DC:A6:32:01:02:FF</txt-record>", 60s))
      << unit.process->output();
  unit.expectHealthy();
}

// One write of 3000 requests: the requests beyond the waiting ones are dropped and told in a
// first line and one line with the count a second later, and every transport keeps answering.
TEST(UnitBluetooth, AFloodOfRequestsIsToldInAFewLinesAndEveryTransportAnswers) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  ASSERT_TRUE(bus.startBlueZ());
  BusUnit unit(bus.address());
  ASSERT_TRUE(registered(bus, 60s)) << unit.process->output();
  Gatt gatt(bus);
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += z("read root\\sys\\_ver");
  std::string error;
  ASSERT_TRUE(bus.writeValue(gatt.owner, gatt.rx, flood, 0, "", &error)) << error;

  const std::string dropped = "W (BLE): request dropped, 1024 requests waiting";
  EXPECT_TRUE(unit.process->waitForOutput(dropped + " (", 60s)) << unit.process->output();
  // The kept requests are answered one per communication pass.
  EXPECT_TRUE(bus.pump([&] { return replies(bus.notifications()).size() >= 20; }, 60s));
  for (const std::string& reply : replies(bus.notifications())) ASSERT_EQ(reply, kVer);
  unit.expectTcpAndSerialServe();
  EXPECT_LE(unit.process->countInOutput(dropped), 3) << unit.process->output();
  unit.expectHealthy();
}

// The system bus stopped in the middle of replies and started again at the same address, with
// BlueZ and its adapter: the loss is told in one line, the notifications it cut short in a few, and
// the advertisement and the application are registered again.
TEST(UnitBluetooth, BluetoothComesBackWithTheSystemBus) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  ASSERT_TRUE(bus.startBlueZ());
  BusUnit unit(bus.address());
  ASSERT_TRUE(registered(bus, 60s)) << unit.process->output();
  {
    Gatt gatt(bus);
    std::string requests;
    for (int i = 0; i < 100; ++i) requests += z("browse root");
    ASSERT_TRUE(bus.writeValue(gatt.owner, gatt.rx, requests, 23));
    ASSERT_TRUE(bus.pump([&] { return !replies(bus.notifications()).empty(); }, 60s));
  }

  ASSERT_TRUE(bus.restart());
  EXPECT_TRUE(registered(bus, 60s)) << unit.process->output();
  EXPECT_EQ(unit.process->countInOutput("W (BLE): system bus lost"), 1) << unit.process->output();
  // Told at once, then at most once a second with a count while replies still fail: a few lines
  // (a slow, emulated unit takes a few seconds to see the bus gone).
  EXPECT_LE(unit.process->countInOutput("notification not sent"), 5) << unit.process->output();
  // The mock holds the registration a moment before its answer reaches the unit.
  EXPECT_TRUE(unit.process->waitForCount("I (BLE): GATT application registered", 2, 60s)) << unit.process->output();
  bus.notifications().clear();
  Gatt gatt(bus);
  ASSERT_TRUE(bus.writeValue(gatt.owner, gatt.rx, z("read root\\sys\\_ver")));
  // Behind what is left of the browse requests.
  EXPECT_TRUE(bus.pump([&] { return !replies(bus.notifications()).empty() && replies(bus.notifications()).back() == kVer; }, 60s))
      << unit.process->output();
  unit.expectTcpAndSerialServe();
  unit.expectHealthy();
}

// A reply goes to every subscribed central: with one central of MTU 23 and one of 517, no
// notification is larger than the smaller one carries (20 bytes, less the unit's margin).
TEST(UnitBluetooth, NotificationsFitTheSmallerOfTwoCentrals) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  ASSERT_TRUE(bus.startBlueZ());
  BusUnit unit(bus.address());
  ASSERT_TRUE(registered(bus, 60s)) << unit.process->output();
  Gatt gatt(bus);
  const std::string a = bus.connectDevice("11:22:33:44:55:66"), b = bus.connectDevice("66:55:44:33:22:11");
  ASSERT_FALSE(a.empty() || b.empty());

  ASSERT_TRUE(bus.writeValue(gatt.owner, gatt.rx, z("browse root\\sys"), 23, b));
  ASSERT_TRUE(bus.writeValue(gatt.owner, gatt.rx, z(""), 517, a));
  EXPECT_TRUE(bus.pump([&] { return !replies(bus.notifications()).empty(); }, 60s));
  ASSERT_EQ(replies(bus.notifications()).size(), 1u);
  EXPECT_GT(replies(bus.notifications()).front().size(), 1000u);
  for (const std::string& n : bus.notifications()) ASSERT_LE(n.size(), 15u);
  unit.expectHealthy();
}
