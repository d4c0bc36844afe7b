#pragma once
// The seam between the I/O array and its shift registers: the calls the SPI thread makes on the
// Linux SPI device. The board's implementation is spidev; the host profile's is a simulated panel.
#include <linux/spi/spidev.h>

#include <cstdint>

class SpiBus {
 public:
  virtual ~SpiBus() = default;
  // Opens the device read-write; false when it cannot (errno set).
  virtual bool open(const char* path) = 0;
  // SPI_IOC_WR_MODE and SPI_IOC_RD_MODE: 0, or -1 with errno set.
  virtual int writeMode(uint8_t mode) = 0;
  virtual int readMode(uint8_t* mode) = 0;
  // One full-duplex frame (SPI_IOC_MESSAGE(1)): the bytes transferred, below 1 on failure.
  virtual int transfer(spi_ioc_transfer* frame) = 0;
  // The device's descriptor, for the log (-1 when not open).
  virtual int descriptor() const = 0;
};

// The board's SPI device through spidev.
class SpidevBus : public SpiBus {
 public:
  ~SpidevBus() override;
  bool open(const char* path) override;
  int writeMode(uint8_t mode) override;
  int readMode(uint8_t* mode) override;
  int transfer(spi_ioc_transfer* frame) override;
  int descriptor() const override { return fd_; }

 private:
  int fd_ = -1;
};
