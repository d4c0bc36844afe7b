#pragma once
// Register access through a shared mapping of "/dev/mem". Mapping physical addresses is only safe
// on the board: a window is opened only when the device tree names the BCM2711, so on any other
// machine the driver reports its hardware as absent instead of writing into foreign memory.
#include "audio/RegisterAccess.h"

class MappedRegisters : public RegisterAccess {
 public:
  // `compatiblePath` is the device tree's "compatible" list (tests point it elsewhere).
  explicit MappedRegisters(const char* compatiblePath = "/proc/device-tree/compatible");

  // True when the list at the path holds the entry "brcm,bcm2711".
  bool isBcm2711() const;

  void* map(uint32_t address, uint32_t length) override;
  void unmap(void* window, uint32_t length) override;
  uint32_t read(void* window, uint32_t offset) override {
    return static_cast<volatile uint32_t*>(window)[offset / 4];
  }
  void write(void* window, uint32_t offset, uint32_t value) override {
    static_cast<volatile uint32_t*>(window)[offset / 4] = value;
  }
  void wait(uint32_t microseconds) override;
  void yield() override;

  // The board's instance, shared by the drivers that map registers.
  static MappedRegisters& board();

 private:
  const char* compatiblePath_;
};
