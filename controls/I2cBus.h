#pragma once
// The seam between the analog input reader and its converter: the calls made on a Linux I2C bus
// device. The board's implementation is i2c-dev; the host profile's is a simulated converter.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class I2cBus {
 public:
  virtual ~I2cBus() = default;
  // Opens the bus device read-write: a descriptor, or -1.
  virtual int open(const char* path) = 0;
  // Selects the 7-bit slave address (I2C_SLAVE): false on failure.
  virtual bool setAddress(int address) = 0;
  // One write and one read transaction: the bytes moved, or -1.
  virtual ssize_t write(const uint8_t* data, size_t size) = 0;
  virtual ssize_t read(uint8_t* data, size_t size) = 0;
};

// The board's bus through i2c-dev.
class I2cDevBus : public I2cBus {
 public:
  ~I2cDevBus() override;
  int open(const char* path) override;
  bool setAddress(int address) override;
  ssize_t write(const uint8_t* data, size_t size) override;
  ssize_t read(uint8_t* data, size_t size) override;

 private:
  int fd_ = -1;
};
