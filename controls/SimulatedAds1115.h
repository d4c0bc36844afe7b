#pragma once
// The host profile's stand-in for the ADS1115 converter on the I2C bus: a register pointer, the
// config register and a conversion register that holds an analog input voltage set from outside
// (the position of a simulated expression pedal). Like the chip at the gain the unit configures,
// one count is 0.125 mV and readings saturate at +-4.096 V.
//
// Threads: any thread may set the voltage while the control thread reads conversions.
#include <atomic>
#include <mutex>

#include "controls/I2cBus.h"

class SimulatedAds1115 : public I2cBus {
 public:
  SimulatedAds1115() = default;
  // The host profile's converter.
  static SimulatedAds1115& instance();

  int open(const char* path) override;
  bool setAddress(int address) override;
  // A pointer byte, optionally followed by a 16-bit register value (high byte first).
  ssize_t write(const uint8_t* data, size_t size) override;
  // The register the pointer selects, high byte first.
  ssize_t read(uint8_t* data, size_t size) override;

  // The input voltage in millivolts.
  void setMillivolts(float mv);
  float millivolts() const;
  // The config register as last written (0x8583 at power-up, as on the chip).
  uint16_t config() const;
  int address() const;

 private:
  std::atomic<float> millivolts_{0.0f};
  mutable std::mutex mutex_;
  uint8_t pointer_ = 0;
  uint16_t config_ = 0x8583;
  int address_ = -1;
};
