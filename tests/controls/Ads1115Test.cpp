// The analog input reader: set-up of the converter, the conversion read in millivolts, and a
// device that is absent or fails; the host profile's simulated converter behind the same reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "controls/Ads1115.h"
#include "controls/I2cBus.h"
#include "controls/SimulatedAds1115.h"
#include "porting/HostProfile.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A bus that records every write and answers reads from a script.
class ScriptedBus : public I2cBus {
 public:
  // A non-negative result counts as an open device; 3 stands for a descriptor.
  int open(const char* path) override {
    opened = path;
    return openResult;
  }
  bool setAddress(int a) override {
    address = a;
    return addressOk;
  }
  ssize_t write(const uint8_t* data, size_t size) override {
    writes.emplace_back(data, data + size);
    // A short write reports one byte fewer than asked, so the configuration write counts as
    // failed.
    return writeShort ? static_cast<ssize_t>(size) - 1 : static_cast<ssize_t>(size);
  }
  // Copies at most `size` bytes but returns the full length of the reply, so a reply longer than
  // asked for shows up as a wrong count.
  ssize_t read(uint8_t* data, size_t size) override {
    ++reads;
    // An empty script is a failed read.
    if (replies.empty()) return -1;
    Bytes reply = replies.front();
    replies.pop_front();
    for (size_t i = 0; i < reply.size() && i < size; ++i) data[i] = reply[i];
    return static_cast<ssize_t>(reply.size());
  }
  int openResult = 3;
  bool addressOk = true;
  bool writeShort = false;
  std::string opened;
  int address = -1;
  std::vector<Bytes> writes;
  std::deque<Bytes> replies;
  int reads = 0;
};

TEST(Ads1115Test, ConfiguresTheConverterAndReadsMillivolts) {
  ScriptedBus bus;
  testing::internal::CaptureStdout();
  Ads1115 adc("/dev/i2c-5", 0x48, &bus);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (Ads1115): Device initialized /dev/i2c-5 - 72\n");
  EXPECT_TRUE(adc.isReady());
  EXPECT_EQ(bus.opened, "/dev/i2c-5");
  EXPECT_EQ(bus.address, 0x48);
  // Set-up is a single three-byte write, made after the address is set.
  EXPECT_EQ(bus.writes, (std::vector<Bytes>{{0x01, 0xC2, 0x83}}));

  struct Case {
    Bytes conversion;
    int mv;
  } cases[] = {{{0x7F, 0xFF}, 4095}, {{0x80, 0x00}, 0}, {{0x00, 0x08}, 1}, {{0x00, 0x07}, 0},
               {{0x3E, 0x80}, 2000}, {{0xFF, 0xFF}, 0}};
  for (const Case& c : cases) {
    bus.writes.clear();
    bus.replies.push_back(c.conversion);
    EXPECT_EQ(adc.read_value_mv(), c.mv);
    EXPECT_EQ(bus.writes, (std::vector<Bytes>{{0x00}}));  // the conversion register first
  }

  // A failed or short read is -1, logged once per run of failures.
  testing::internal::CaptureStdout();
  // A one-byte reply, an empty one and a three-byte one all fail, as does a fourth read with the
  // script empty. A single log line covers all four.
  bus.replies = {{0x01}, {}, {0x00, 0x10, 0x00}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(adc.read_value_mv(), -1);
  bus.replies = {{0x00, 0x10}};
  // 0x0010 is 16, which gives 2; the success ends the run of failures, so the next failure logs
  // again.
  EXPECT_EQ(adc.read_value_mv(), 2);
  EXPECT_EQ(adc.read_value_mv(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (Ads1115): read error\nERROR (Ads1115): read error\n");
}

TEST(Ads1115Test, ADeviceThatCannotBeSetUpNeverTouchesTheBus) {
  struct Case {
    const char* what;
    int openResult;
    bool addressOk;
    bool writeShort;
    const char* log;
  } cases[] = {
      {"no device", -1, true, false, "ERROR (Ads1115): Failed to open device /dev/i2c-9\n"},
      {"no address", 3, false, false, "ERROR (Ads1115): Failed to open address 73\n"},
      {"config refused", 3, true, true,
       "I (Ads1115): Device initialized /dev/i2c-9 - 73\nERROR (Ads1115): Failed to write config\n"},
  };
  // Each case fails at a different set-up step: open, address, then the configuration write. The
  // device then stays unready, and reads return -1 without touching the bus.
  for (const Case& c : cases) {
    ScriptedBus bus;
    bus.openResult = c.openResult;
    bus.addressOk = c.addressOk;
    bus.writeShort = c.writeShort;
    testing::internal::CaptureStdout();
    Ads1115 adc("/dev/i2c-9", 73, &bus);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(adc.read_value_mv(), -1) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.what;
    EXPECT_FALSE(adc.isReady());
    EXPECT_EQ(bus.reads, 0) << c.what;
  }
  // The board's bus on a device that does not exist.
  testing::internal::CaptureStdout();
  // With no bus given, the reader opens the real path.
  Ads1115 absent("/nonexistent/i2c-5", 0x48);
  EXPECT_EQ(absent.read_value_mv(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (Ads1115): Failed to open device /nonexistent/i2c-5\n");
}

TEST(Ads1115Test, HostProfileReadsTheSimulatedConverter) {
  // The host profile swaps in the simulated converter behind the same reader.
  setenv("PEDALYARD_HOST", "1", 1);
  HostProfile::reload();
  SimulatedAds1115& converter = SimulatedAds1115::instance();
  testing::internal::CaptureStdout();
  Ads1115 adc("/dev/i2c-5", 0x48);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "I (Ads1115): host profile: simulated converter\nI (Ads1115): Device initialized /dev/i2c-5 - 72\n");
  EXPECT_EQ(converter.config(), Ads1115::configWord);
  EXPECT_EQ(converter.address(), 0x48);
  struct Case {
    float mv;
    int read;
  } cases[] = {{1000, 1000}, {3300, 3300}, {0.1f, 0}, {-200, 0}, {5000, 4095}, {4095.9f, 4095}};
  for (const Case& c : cases) {
    converter.setMillivolts(c.mv);
    EXPECT_EQ(adc.read_value_mv(), c.read) << c.mv;
  }
  // The converter is a single instance and the environment belongs to the process, so both are put
  // back for later tests.
  converter.setMillivolts(0);
  unsetenv("PEDALYARD_HOST");
  HostProfile::reload();
}

}  // namespace
