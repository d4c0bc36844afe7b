#pragma once
// The unit's identity: its 6-byte device address (the Bluetooth adapter's), the board serial,
// random bytes, and the two identity texts the rest of the unit shows and hashes.
#include <cstdint>
#include <string>

// Address of adapter hci0 in display order, `offset` added to the last byte; zeros when unreadable.
void esp_read_mac(uint8_t* mac, int offset);
void esp_efuse_mac_get_default(uint8_t* mac);
// The board serial from the "Serial" line of /proc/cpuinfo; `out` untouched when there is none.
void esp_flash_read_unique_chip_id(void* unused, uint64_t* out, const char* cpuinfoPath = "/proc/cpuinfo");
// Fills `length` bytes from the kernel's random source.
void esp_fill_random(void* buffer, int length);
// Nothing to do on this platform.
void esp_restart();

class DeviceIdentity {
 public:
  // The address as uppercase hex pairs joined by colons ("DC:A6:32:01:02:03").
  static const std::string& addressText();
  // The last three address bytes as six uppercase hex digits ("010203").
  static const std::string& id();
  // The same address as bytes in display order, `offset` added to the last byte (no carry into
  // the fifth): every address the unit publishes comes from here, so they always agree.
  static void address(uint8_t mac[6], int offset = 0);
  // Decides the address now (normally on first use). Order: PEDALYARD_ADDRESS, the adapter, and in
  // the host profile an address derived from the machine id, so that it is stable across starts.
  static void load();

  // The line the address lookup prints when it cannot read the adapter's address: the step that
  // failed, the system's reason and what follows from it, one whole line.
  static std::string lookupFailureLine(bool socketOpened, int error);

  // Formatting and parsing of address texts.
  static std::string format(const uint8_t mac[6]);
  static bool parse(const std::string& text, uint8_t mac[6]);
};
