#include "dsp/AlignedNew.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace dsp {

void* alignedNew(std::size_t size, std::size_t alignment) {
  if (alignment < 4) alignment = 4;
  if (size == 0) size = 1;
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* p = std::aligned_alloc(alignment, rounded);
  if (!p) throw std::bad_alloc();
  return p;
}

float* alignedFloats(std::size_t count, std::size_t alignment) {
  std::size_t bytes = count * sizeof(float);
  auto* p = static_cast<float*>(alignedNew(bytes, alignment));
  std::memset(p, 0, bytes ? bytes : 1);
  return p;
}

void alignedDelete(void* p) noexcept { std::free(p); }

}  // namespace dsp
