// The running unit's Bluetooth LE transport beside its TCP and serial transports: with BlueZ that
// comes up after the unit, and without any system bus.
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
}  // namespace

TEST(UnitBluetooth, ServesBesideTcpAndSerialOnceBlueZComesUp) {
  if (std::string missing = bleBusMissing(); !missing.empty()) GTEST_SKIP() << missing;
  BleTestBus bus;
  ASSERT_TRUE(bus.valid());
  BusUnit unit(bus.address());
  EXPECT_TRUE(unit.process->waitForOutput("W (BLE): No default_adapter found", 60s)) << unit.process->output();
  unit.expectTcpAndSerialServe();

  ASSERT_TRUE(bus.startBlueZ());
  ASSERT_TRUE(bus.pump([&] { return !bus.application()->owner.empty() && !bus.advertisement()->owner.empty(); }, 20s))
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
      10s));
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
  ASSERT_TRUE(bus.pump([&] { return !bus.advertisement()->owner.empty(); }, 20s)) << unit.process->output();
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
