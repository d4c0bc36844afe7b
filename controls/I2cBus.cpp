#include "controls/I2cBus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

I2cDevBus::~I2cDevBus() {
  if (fd_ >= 0) close(fd_);
}

int I2cDevBus::open(const char* path) {
  fd_ = ::open(path, O_RDWR | O_CLOEXEC);
  return fd_;
}

bool I2cDevBus::setAddress(int address) { return ioctl(fd_, I2C_SLAVE, address) >= 0; }

ssize_t I2cDevBus::write(const uint8_t* data, size_t size) { return ::write(fd_, data, size); }

ssize_t I2cDevBus::read(uint8_t* data, size_t size) { return ::read(fd_, data, size); }
