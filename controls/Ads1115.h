#pragma once
// The analog control input (an expression pedal or potentiometer) read through an ADS1115 16-bit
// converter on a Linux I2C bus. The converter runs free in continuous mode (AIN0 against GND,
// +-4.096 V, 128 samples per second) and each read fetches the latest conversion.
//
// A device that could not be set up answers -1 to every read without touching the bus. A read
// failure is logged once per run of failures: the control thread reads every 10 ms.
#include <cstdint>
#include <memory>

class I2cBus;

class Ads1115 {
 public:
  // The config word written at construction.
  static constexpr uint16_t configWord = 0xC283;

  // On the board's i2c-dev bus, or in the host profile on the simulated converter. path is not
  // copied.
  Ads1115(const char* path, int address);
  // On a given bus (not owned).
  Ads1115(const char* path, int address, I2cBus* bus);
  ~Ads1115();
  Ads1115(const Ads1115&) = delete;
  Ads1115& operator=(const Ads1115&) = delete;

  // The input in millivolts, 0 .. 4095 (negative inputs read 0); -1 when not ready or the read
  // failed.
  int read_value_mv();
  bool isReady() const { return ready; }

 private:
  void setup();

  const char* const path;
  int fd;
  const int address;
  bool ready;
  std::unique_ptr<I2cBus> owned;
  I2cBus* const bus;
  bool readFailing;
};
