#pragma once
// Hands a set of floats (an impulse response, a filter's coefficients) from the compile thread to
// the audio thread without a lock and without the audio thread ever reading a set while it is
// being written: the compile side fills the staging copy only while none is waiting, the audio
// side takes a waiting set between two buffers and lets it go. Offering the set already handed
// over costs a comparison and nothing else, so a block may offer its set on every compile pass.
#include <atomic>

class StagedFloats {
 public:
  // `count` floats (at least 1), the set handed over first being `initial` (zeros when null).
  StagedFloats(int count, const float* initial);
  ~StagedFloats();
  StagedFloats(const StagedFloats&) = delete;
  StagedFloats& operator=(const StagedFloats&) = delete;

  // Compile thread: `values` (count() floats) waits for the audio side. False when an earlier set
  // still waits; offer it again on a later pass.
  bool offer(const float* values);
  // Audio thread: the set waiting, or null; it stays valid until taken().
  const float* waiting() const { return pending_.load(std::memory_order_acquire) ? staged_ : nullptr; }
  // Audio thread: done with the set waiting; the compile side may stage the next.
  void taken() { pending_.store(false, std::memory_order_release); }

  int count() const { return count_; }

 private:
  const int count_;
  float* staged_;   // written by the compile side while pending_ is false, read by the audio side
  float* offered_;  // compile side only: the last set handed over
  std::atomic<bool> pending_{false};
};
