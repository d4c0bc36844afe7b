/*
 * Keeps two copies of a set. staged_ is what the audio side reads. offered_ is what the compile
 * side last staged, so an unchanged offer is recognised without touching pending_.
 */
#include "dsp/StagedFloats.h"

#include <cstring>

#include "dsp/AlignedNew.h"

// Sizes use count_, already raised to 1, so a count of 0 or less still allocates one float.
StagedFloats::StagedFloats(int count, const float* initial)
    : count_(count < 1 ? 1 : count),
      staged_(dsp::alignedFloats(static_cast<size_t>(count_))),
      offered_(dsp::alignedFloats(static_cast<size_t>(count_))) {
  if (initial != nullptr) {
    std::memcpy(staged_, initial, static_cast<size_t>(count_) * sizeof(float));
    std::memcpy(offered_, initial, static_cast<size_t>(count_) * sizeof(float));
  }
}

StagedFloats::~StagedFloats() {
  dsp::alignedDelete(staged_);
  dsp::alignedDelete(offered_);
}

bool StagedFloats::offer(const float* values) {
  const size_t bytes = static_cast<size_t>(count_) * sizeof(float);
  // An unchanged set returns true even while one waits, because the set waiting is this one.
  if (std::memcmp(values, offered_, bytes) == 0) return true;
  if (pending_.load(std::memory_order_acquire)) return false;
  // staged_ is written only after pending_ was seen false; the release store publishes it to
  // waiting()'s acquire load.
  std::memcpy(staged_, values, bytes);
  std::memcpy(offered_, values, bytes);
  pending_.store(true, std::memory_order_release);
  return true;
}
