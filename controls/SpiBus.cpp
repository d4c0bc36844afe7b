#include "controls/SpiBus.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

SpidevBus::~SpidevBus() {
  if (fd_ >= 0) close(fd_);
}

bool SpidevBus::open(const char* path) {
  fd_ = ::open(path, O_RDWR | O_CLOEXEC);
  return fd_ >= 0;
}

int SpidevBus::writeMode(uint8_t mode) { return ioctl(fd_, SPI_IOC_WR_MODE, &mode) < 0 ? -1 : 0; }

int SpidevBus::readMode(uint8_t* mode) { return ioctl(fd_, SPI_IOC_RD_MODE, mode) < 0 ? -1 : 0; }

int SpidevBus::transfer(spi_ioc_transfer* frame) { return ioctl(fd_, SPI_IOC_MESSAGE(1), frame); }
