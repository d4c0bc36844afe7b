/*
 * Checks the board-identity layer: six-byte addresses are written as upper-case hex pairs split by
 * colons and read back from either case, the address text is built once and the id is taken from
 * its last three bytes, and the board serial is read from a cpuinfo-style file. It also checks
 * that random fill covers only the length asked for, and that a failed adapter lookup becomes a
 * single log line. The last test clears PEDALYARD_HOST and reloads HostProfile before the real
 * lookup.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "porting/DeviceIdentity.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

// The parse succeeds only on exactly six two-digit hex groups joined by colons.
TEST(DeviceIdentity, AddressTextsFormatAndParse) {
  const uint8_t mac[6] = {0xDC, 0xA6, 0x32, 0x01, 0x02, 0x03};
  EXPECT_EQ(DeviceIdentity::format(mac), "DC:A6:32:01:02:03");
  uint8_t back[6];
  ASSERT_TRUE(DeviceIdentity::parse("dc:a6:32:01:02:03", back));
  EXPECT_EQ(memcmp(back, mac, 6), 0);
  // These are refused: an empty text, five groups, dashes as separators, a non-hex digit, and a
  // trailing colon.
  for (const char* bad : {"", "DC:A6:32:01:02", "DC-A6-32-01-02-03", "DC:A6:32:01:02:0G", "DC:A6:32:01:02:03:"})
    EXPECT_FALSE(DeviceIdentity::parse(bad, back)) << bad;
}

TEST(DeviceIdentity, TextsAreStableAndConsistent) {
  const std::string& address = DeviceIdentity::addressText();
  ASSERT_EQ(address.size(), 17u);
  // In "DC:A6:32:01:02:03" the offsets 9, 12 and 15 hold "01", "02" and "03", so the id would be
  // "010203".
  EXPECT_EQ(DeviceIdentity::id(), address.substr(9, 2) + address.substr(12, 2) + address.substr(15, 2));
  // The same reference comes back on each call, so the text is built once and kept.
  EXPECT_EQ(&DeviceIdentity::addressText(), &address);
  EXPECT_EQ(DeviceIdentity::addressText(), address);
  // The bytes are those of the text; an offset changes only the last byte, without a carry.
  uint8_t text[6], mac[6];
  ASSERT_TRUE(DeviceIdentity::parse(address, text));
  // An offset of 263 adds 7 to the last byte modulo 256, and the fifth byte is checked as
  // unchanged.
  for (int offset : {0, 2, 255, 256 + 7}) {
    DeviceIdentity::address(mac, offset);
    EXPECT_EQ(memcmp(mac, text, 5), 0) << offset;
    EXPECT_EQ(mac[5], static_cast<uint8_t>(text[5] + offset)) << offset;
  }
}

TEST(DeviceIdentity, BoardSerialFromCpuinfo) {
  TempDir dir;
  writeFile(dir.file("cpuinfo"), "processor\t: 0\nHardware\t: BCM2835\nSerial\t\t: 10000000abcdef12\nModel\t: x\n");
  // The 7 is a sentinel that shows whether the reader wrote anything.
  uint64_t serial = 7;
  testing::internal::CaptureStdout();
  // The third argument names the file that is read; only the Serial line counts, and its hex
  // digits become the 64-bit value.
  esp_flash_read_unique_chip_id(nullptr, &serial, dir.file("cpuinfo").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "I (Reading Serial): 10000000abcdef12\n");
  EXPECT_EQ(serial, 0x10000000abcdef12ull);

  writeFile(dir.file("noserial"), "processor\t: 0\n");
  serial = 7;
  esp_flash_read_unique_chip_id(nullptr, &serial, dir.file("noserial").c_str());
  // With no Serial line, or with no file at all, the value keeps its sentinel.
  EXPECT_EQ(serial, 7u);
  esp_flash_read_unique_chip_id(nullptr, &serial, dir.file("missing").c_str());
  EXPECT_EQ(serial, 7u);
}

TEST(DeviceIdentity, RandomBytesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    char bytes[16];
    esp_fill_random(bytes, sizeof(bytes));
    seen.emplace(bytes, sizeof(bytes));
  }
  EXPECT_EQ(seen.size(), 20u);
  char untouched[4] = {1, 2, 3, 4};
  // A length of zero or below writes nothing.
  esp_fill_random(untouched, 0);
  esp_fill_random(untouched, -3);
  EXPECT_EQ(untouched[0], 1);
}

// Without an adapter the lookup says which step failed and why, and what the address then is, as
// one whole log line on the log's stream.
TEST(DeviceIdentity, LookupFailureIsOneTrueLine) {
  struct Case {
    bool socketOpened;
    int error;
    const char* says;
  } cases[] = {
      {false, EAFNOSUPPORT, "Failed to open Bluetooth socket: Address family not supported by protocol (no Bluetooth in this system)"},
      {false, EACCES, "Failed to open Bluetooth socket: Permission denied;"},
      {true, ENODEV, "HCIGETDEVINFO failed: No such device (no Bluetooth adapter hci0)"},
  };
  for (const Case& c : cases) {
    // The line is built from the failed step and the errno alone, so each case runs without
    // touching hardware.
    const std::string line = DeviceIdentity::lookupFailureLine(c.socketOpened, c.error);
    SCOPED_TRACE(line);
    // An rfind at position 0 that returns 0 means the line starts with this prefix.
    EXPECT_EQ(line.rfind("W (MAC Read): ", 0), 0u);
    EXPECT_NE(line.find(c.says), std::string::npos);
    EXPECT_NE(line.find("address is unknown and reads 00:00:00:00:00:00"), std::string::npos);
    // The only newline is the last character, so the message is one whole line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }

  // This machine, as the board would look it up: one whole line on the log, nothing elsewhere.
  unsetenv("PEDALYARD_HOST");
  HostProfile::reload();
  uint8_t mac[6];
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // What is printed depends on this machine's adapter, so the zero address is required only when
  // no hci0 address was reported.
  esp_read_mac(mac, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  const bool none = out.find("Bluetooth MAC of hci0") == std::string::npos;
  if (none) {
    EXPECT_NE(out.find("reads 00:00:00:00:00:00"), std::string::npos) << out;
  }
}
