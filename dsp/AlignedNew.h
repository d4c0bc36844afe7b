#pragma once
// Heap helpers shared by the DSP classes. Every class asks for 4-byte alignment, raised to what its
// own members need (a 4-byte request would leave pointer members misaligned on a 64-bit machine);
// arrays that vector loads read are 16-byte aligned. Both throw std::bad_alloc rather than hand a
// constructor a null pointer. They run at construction only, never on the audio thread.
#include <cstddef>

namespace dsp {

// At least `alignment` (never below 4) bytes aligned; the size is rounded up as aligned_alloc needs.
void* alignedNew(std::size_t size, std::size_t alignment);

// `count` zeroed floats, `alignment` bytes aligned.
float* alignedFloats(std::size_t count, std::size_t alignment = 16);

void alignedDelete(void* p) noexcept;

}  // namespace dsp

// Class-specific allocation: 4-byte alignment as every block and DSP class uses, or more when the
// class itself needs it.
#define PEDALYARD_ALIGNED_NEW(Class)                                                            \
  static void* operator new(std::size_t size) { return dsp::alignedNew(size, alignof(Class)); } \
  static void operator delete(void* p) noexcept { dsp::alignedDelete(p); }
