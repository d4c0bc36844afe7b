/*
 * Decides the unit's identity address once and derives its texts from it, and provides the
 * esp_-named device calls over Linux interfaces. The address comes from the host profile's setting
 * when that parses, else from Bluetooth adapter hci0, else, on a host profile with no adapter,
 * from a hash of the machine id. call_once caches the result, so every accessor sees one address;
 * offsets change only the last byte.
 */
#include "porting/DeviceIdentity.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "porting/Hex.h"
#include "porting/HostProfile.h"
#include "porting/LogText.h"

void esp_read_mac(uint8_t* mac, int offset) {
  // Zeroed first, so every failure leaves the all-zero address that decide treats as unknown.
  memset(mac, 0, 6);
  // A PC without a Bluetooth adapter is an ordinary host profile: the identity then derives its
  // address from the machine, and the transport says that Bluetooth is off.
  const bool quiet = HostProfile::isHost();
  // SOCK_CLOEXEC keeps the socket out of programs that the process starts.
  int sock = socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_HCI);
  if (sock < 0) {
    if (!quiet) fputs(DeviceIdentity::lookupFailureLine(false, errno).c_str(), stdout);
    return;
  }
  hci_dev_info info{};
  info.dev_id = 0;
  if (ioctl(sock, HCIGETDEVINFO, &info) < 0) {
    if (!quiet) fputs(DeviceIdentity::lookupFailureLine(true, errno).c_str(), stdout);
    close(sock);
    return;
  }
  // The adapter reports its address least significant byte first.
  for (int i = 0; i < 6; ++i) mac[i] = info.bdaddr.b[5 - i];
  std::string text = DeviceIdentity::format(mac);
  // The offset wraps within the last byte: 0xFF plus 1 gives 0x00, with no carry into the byte
  // before.
  mac[5] = static_cast<uint8_t>(mac[5] + offset);
  printf("I (%s): Bluetooth MAC of hci0: %s\n", "MAC Read", text.c_str());
  close(sock);
}

void esp_efuse_mac_get_default(uint8_t* mac) { esp_read_mac(mac, 0); }

// The first line starting with "Serial" is read as hex; *out stays untouched when the file cannot
// be opened or has no such line.
void esp_flash_read_unique_chip_id(void*, uint64_t* out, const char* cpuinfoPath) {
  FILE* file = fopen(cpuinfoPath, "r");
  if (file == nullptr) {
    perror("Error opening /proc/cpuinfo");
    return;
  }
  char line[256];
  while (fgets(line, sizeof(line), file) != nullptr) {
    if (strncmp(line, "Serial", 6) != 0) continue;
    const char* value = strstr(line, ": ");
    if (value == nullptr) continue;
    value += 2;
    // value points into line, so this also trims the newline from value.
    line[strcspn(line, "\n")] = '\0';
    printf("I (%s): %s\n", "Reading Serial", logText(value).c_str());
    *out = strtoull(value, nullptr, 16);
    break;
  }
  fclose(file);
}

void esp_fill_random(void* buffer, int length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A zero or negative length fills nothing.
  size_t remaining = length > 0 ? static_cast<size_t>(length) : 0;
  while (remaining > 0) {
    ssize_t n = getrandom(bytes, remaining, 0);
    if (n <= 0) continue;  // interrupted before any byte; the kernel source never runs dry
    bytes += n;
    remaining -= static_cast<size_t>(n);
  }
}

void esp_restart() {}

namespace {
std::once_flag loadOnce;
uint8_t decided[6];
std::string decidedText;
std::string shortId;

// FNV-1a over the machine id: stable for one installation, distinct between machines.
uint64_t machineHash() {
  // Falls back to the host name when the file is missing or its first line is empty.
  std::ifstream in("/etc/machine-id");
  std::string id;
  std::getline(in, id);
  if (id.empty()) {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    id = host;
  }
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : id) h = (h ^ c) * 1099511628211ull;
  return h;
}

void decide() {
  uint8_t mac[6] = {};
  if (!DeviceIdentity::parse(HostProfile::value("PEDALYARD_ADDRESS"), mac)) {
    esp_read_mac(mac, 0);
    bool zero = true;
    for (uint8_t b : mac) zero = zero && b == 0;
    // Only a host profile without an adapter gets a derived address; elsewhere an all-zero address
    // stays as it is.
    if (zero && HostProfile::isHost()) {
      uint64_t h = machineHash();
      // The last three bytes are the hash's low 24 bits, high byte first: a hash ending in
      // 0x123456 gives ..:12:34:56.
      const uint8_t derived[6] = {0xDC, 0xA6, 0x32, static_cast<uint8_t>(h >> 16), static_cast<uint8_t>(h >> 8),
                                  static_cast<uint8_t>(h)};
      memcpy(mac, derived, 6);
    }
  }
  memcpy(decided, mac, 6);
  decidedText = DeviceIdentity::format(mac);
  char idText[7];
  // The short id is the last three bytes: 01:02:03:04:05:06 gives "040506".
  snprintf(idText, sizeof(idText), "%02X%02X%02X", mac[3], mac[4], mac[5]);
  shortId = idText;
}
}  // namespace

// Concurrent first callers wait for the one decide; the address never changes afterwards.
void DeviceIdentity::load() { std::call_once(loadOnce, decide); }

const std::string& DeviceIdentity::addressText() {
  load();
  return decidedText;
}

const std::string& DeviceIdentity::id() {
  load();
  return shortId;
}

void DeviceIdentity::address(uint8_t mac[6], int offset) {
  load();
  memcpy(mac, decided, 6);
  mac[5] = static_cast<uint8_t>(mac[5] + offset);
}

// Ends with a newline because esp_read_mac prints it with fputs.
std::string DeviceIdentity::lookupFailureLine(bool socketOpened, int error) {
  std::string line = "W (MAC Read): ";
  if (!socketOpened) {
    line += "Failed to open Bluetooth socket: ";
    line += strerror(error);
    if (error == EAFNOSUPPORT) line += " (no Bluetooth in this system)";
  } else {
    line += "HCIGETDEVINFO failed: ";
    line += strerror(error);
    if (error == ENODEV) line += " (no Bluetooth adapter hci0)";
  }
  return line + "; the Bluetooth address is unknown and reads 00:00:00:00:00:00\n";
}

std::string DeviceIdentity::format(const uint8_t mac[6]) {
  char text[18];
  snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// Checks all six pairs and their separators before writing, so a rejected text leaves mac as it
// was.
bool DeviceIdentity::parse(const std::string& text, uint8_t mac[6]) {
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    const char* p = text.data() + 3 * i;
    if (hexDigitValue(p[0]) < 0 || hexDigitValue(p[1]) < 0) return false;
    if (i < 5 && p[2] != ':') return false;
  }
  for (int i = 0; i < 6; ++i) mac[i] = hexPairValue(text.data() + 3 * i);
  return true;
}
