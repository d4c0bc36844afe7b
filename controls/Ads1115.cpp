#include "controls/Ads1115.h"

#include <cstdio>

#include "controls/I2cBus.h"
#include "controls/SimulatedAds1115.h"
#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "Ads1115";

I2cBus* defaultBus(std::unique_ptr<I2cBus>& owned) {
  if (HostProfile::isHost()) {
    printf("I (%s): host profile: simulated converter\n", TAG);
    return &SimulatedAds1115::instance();
  }
  owned = std::make_unique<I2cDevBus>();
  return owned.get();
}
}  // namespace

Ads1115::Ads1115(const char* path, int address)
    : path(path), fd(-1), address(address), ready(false), bus(defaultBus(owned)), readFailing(false) {
  setup();
}

Ads1115::Ads1115(const char* path, int address, I2cBus* bus)
    : path(path), fd(-1), address(address), ready(false), bus(bus), readFailing(false) {
  setup();
}

Ads1115::~Ads1115() = default;

void Ads1115::setup() {
  fd = bus->open(path);
  if (fd < 0) {
    printf("ERROR (%s): Failed to open device %s\n", TAG, path);
    return;
  }
  if (!bus->setAddress(address)) {
    printf("ERROR (%s): Failed to open address %d\n", TAG, address);
    return;
  }
  printf("I (%s): Device initialized %s - %d\n", TAG, path, address);
  ready = true;
  const uint8_t config[3] = {0x01, static_cast<uint8_t>(configWord >> 8), static_cast<uint8_t>(configWord & 0xFF)};
  if (bus->write(config, 3) < 3) {
    printf("ERROR (%s): Failed to write config\n", TAG);
    ready = false;
  }
}

int Ads1115::read_value_mv() {
  if (!ready) return -1;
  const uint8_t pointer = 0x00;
  bus->write(&pointer, 1);
  uint8_t data[2] = {0, 0};
  if (bus->read(data, 2) != 2) {
    if (!readFailing) printf("ERROR (%s): read error\n", TAG);
    readFailing = true;
    return -1;
  }
  readFailing = false;
  const int16_t value = static_cast<int16_t>(static_cast<uint16_t>(data[0] << 8 | data[1]));
  float mv = static_cast<float>(value) * 0.125f;
  if (mv < 0) mv = 0;
  return static_cast<int>(mv);
}
