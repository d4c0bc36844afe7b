#pragma once
// The narrow seam between a register-level driver and the peripheral: on the board a memory
// mapping of the physical register window, in tests a fake that records the writes.
#include <cstdint>

class RegisterAccess {
 public:
  virtual ~RegisterAccess() = default;

  // Opens the register window of `length` bytes at the physical `address`; null when it cannot.
  virtual void* map(uint32_t address, uint32_t length) = 0;
  virtual void unmap(void* window, uint32_t length) = 0;
  // One 32-bit register at byte `offset` of an open window.
  virtual uint32_t read(void* window, uint32_t offset) = 0;
  virtual void write(void* window, uint32_t offset, uint32_t value) = 0;
  // Lets the peripheral settle after a configuration write.
  virtual void wait(uint32_t microseconds) = 0;
  // Gives the processor away while a FIFO is not ready.
  virtual void yield() = 0;
};
