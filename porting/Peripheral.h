#pragma once
// Access to the board's peripherals: a physical register window and interrupt steering.
#include <cstdint>

// Maps `length` bytes of physical memory at `offset` through "/dev/mem"; null on failure.
void* map_peripheral(uint32_t offset, uint32_t length);

// Restricts interrupt `irq` to CPU 3. `pathFormat` names the affinity file (tests point it
// elsewhere).
void setIrqAffinity(int irq, const char* pathFormat = "/proc/irq/%d/smp_affinity");
