#pragma once
// Counts heap allocations made by threads that armed the count. Every allocation of this test
// executable passes through it: in a plain build malloc and its relatives are replaced (operator
// new goes through them); under a sanitizer, whose allocator must stay in charge, its allocation
// hook is installed instead.
#include <cstdint>

namespace allocation_hook {
// Starts or stops counting the calling thread's allocations.
void arm();
void disarm();
// Allocations counted since the last reset.
uint64_t count();
void reset();
}  // namespace allocation_hook
