#pragma once
// Hands a new impulse response from the compile thread to the audio thread without a lock and
// without the audio thread ever reading a response while it is being written: the compile side
// fills a staging set only while none is waiting, the audio side loads a waiting set into its
// filter between two blocks. Offering the set already handed over costs a comparison and nothing
// else, so a block may offer its response on every compile pass.
#include <atomic>

#include "dsp/AlignedNew.h"

class QuadFIR;

class FirHandOver {
 public:
  PEDALYARD_ALIGNED_NEW(FirHandOver)

  // Both sets start as the unit impulse, which is what a new QuadFIR holds.
  explicit FirHandOver(int taps);
  ~FirHandOver();
  FirHandOver(const FirHandOver&) = delete;
  FirHandOver& operator=(const FirHandOver&) = delete;

  // Compile thread: `ir` (taps() samples, tap 0 first) becomes the filter's response at the audio
  // thread's next apply(). False when an earlier set still waits; offer it again on a later pass.
  bool offer(const float* ir);
  // Audio thread: loads a waiting set into `fir` (of taps() taps); nothing when none waits.
  void apply(QuadFIR& fir);

  int taps() const { return taps_; }

 private:
  const int taps_;
  float* staged_;   // written by the compile side while pending_ is false, read by apply
  float* offered_;  // compile side only: the last set handed over
  std::atomic<bool> pending_{false};
};
