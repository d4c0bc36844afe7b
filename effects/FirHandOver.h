#pragma once
// Hands a new impulse response from the compile thread to the audio thread without a lock and
// without the audio thread ever reading a response while it is being written (dsp/StagedFloats.h):
// the audio side loads a waiting set into its filter between two blocks. Offering the set already
// handed over costs a comparison and nothing else, so a block may offer its response on every
// compile pass.
#include "dsp/AlignedNew.h"
#include "dsp/StagedFloats.h"

class QuadFIR;

class FirHandOver {
 public:
  PEDALYARD_ALIGNED_NEW(FirHandOver)

  // Both sets start as the unit impulse, which is what a new QuadFIR holds.
  explicit FirHandOver(int taps);

  // Compile thread: `ir` (taps() samples, tap 0 first) becomes the filter's response at the audio
  // thread's next apply(). False when an earlier set still waits; offer it again on a later pass.
  bool offer(const float* ir) { return staged_.offer(ir); }
  // Audio thread: loads a waiting set into `fir` (of taps() taps); nothing when none waits.
  void apply(QuadFIR& fir);

  int taps() const { return staged_.count(); }

 private:
  StagedFloats staged_;
};
