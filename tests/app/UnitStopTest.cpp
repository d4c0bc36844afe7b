// The ways of stopping the running unit: Ctrl-C (SIGINT), a closed terminal (SIGHUP) and SIGTERM
// each store the values changed in the last moments and end the unit, with no system bus, with a
// bus that carries no BlueZ, and with BlueZ and an adapter, whose registrations are withdrawn.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "tests/app/HostUnit.h"
#include "tests/com/BleTestBus.h"

using namespace std::chrono_literals;

namespace {
enum class Bus { None, WithoutBlueZ, WithBlueZ };

const char* busName(Bus bus) {
  switch (bus) {
    case Bus::None:
      return "no system bus";
    case Bus::WithoutBlueZ:
      return "a system bus without BlueZ";
    default:
      return "BlueZ with an adapter";
  }
}

const std::string kAlias = "root\\sys\\alias", kVol = "root\\app\\output\\vol";
}  // namespace

TEST(UnitStop, EachWayOfStoppingStoresTheLastValuesAndEndsTheUnit) {
  const struct {
    int signal;
    Bus bus;
  } cases[] = {
      {SIGINT, Bus::None},   {SIGINT, Bus::WithoutBlueZ}, {SIGINT, Bus::WithBlueZ}, {SIGHUP, Bus::None},
      {SIGHUP, Bus::WithoutBlueZ}, {SIGHUP, Bus::WithBlueZ}, {SIGTERM, Bus::WithBlueZ},
  };
  const std::string busMissing = bleBusMissing();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << strsignal(c.signal) << " with " << busName(c.bus));
    if (c.bus != Bus::None && !busMissing.empty()) {
      std::cout << "case left out: " << busMissing << "\n";
      continue;
    }
    std::unique_ptr<BleTestBus> bus;
    std::map<std::string, std::string> env;
    if (c.bus != Bus::None) {
      bus = std::make_unique<BleTestBus>();
      ASSERT_TRUE(bus->valid());
      if (c.bus == Bus::WithBlueZ) {
        ASSERT_TRUE(bus->startBlueZ());
      }
      env["DBUS_SYSTEM_BUS_ADDRESS"] = bus->address();
    }
    HostUnit host;
    ChildProcess& p = host.start(env);
    auto client = host.client();
    ASSERT_TRUE(client->valid()) << p.output();
    // Bluetooth is up as far as the bus lets it before the signal comes.
    if (c.bus == Bus::WithoutBlueZ) {
      ASSERT_TRUE(p.waitForOutput("W (BLE): No default_adapter found", 60s)) << p.output();
    }
    if (c.bus == Bus::WithBlueZ) {
      ASSERT_TRUE(bus->pump([&] { return !bus->application()->owner.empty() && !bus->advertisement()->owner.empty(); },
                            60s))
          << p.output();
    }

    const std::string alias = std::string("Stopped by SIG") + sigabbrev_np(c.signal);
    const std::string aliasLine = kAlias + ":{\"value\":\"" + alias + "\"}";
    ASSERT_EQ(client->request("write " + aliasLine), aliasLine + "\r\n");
    ASSERT_EQ(client->request("write " + kVol + ":{\"value\":77}"), kVol + ":{\"value\":77}\r\n");
    // The values' files are written one per half second: the signal comes while one still waits.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(p.stop(c.signal, 5s), 128 + c.signal) << p.output();
    EXPECT_NE(p.output().find("I (Storage): terminated, "), std::string::npos) << p.output();
    // Bluetooth runs wherever there is a bus (waiting for BlueZ where there is none) and is ended
    // as part of the stop, its registrations withdrawn.
    const std::string ended = "ERROR (BLE): received SIG" + std::string(sigabbrev_np(c.signal));
    if (c.bus == Bus::None) {
      EXPECT_EQ(p.output().find("ERROR (BLE): received"), std::string::npos) << p.output();
    } else {
      EXPECT_NE(p.output().find(ended), std::string::npos) << p.output();
    }
    if (c.bus == Bus::WithBlueZ) {
      // The withdrawals left before the end; the mock may take them a moment later.
      EXPECT_TRUE(bus->pump([&] { return bus->application()->owner.empty() && bus->advertisement()->owner.empty(); },
                            60s))
          << "still registered";
    }

    ChildProcess& again = host.start();
    auto second = host.client();
    ASSERT_TRUE(second->valid()) << again.output();
    EXPECT_EQ(second->request("read " + kAlias), aliasLine);
    EXPECT_EQ(second->request("read " + kVol), kVol + ":{\"value\":77.000000}");
  }
}
