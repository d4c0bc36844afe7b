#pragma once
// Direct-form FIR filter for impulse responses (cabinets: 2048 taps, pickups: 1024), run in
// blocks of 16 samples. It owns the coefficients (time-reversed, as the kernel reads them) and the
// history, and can blend or glide between responses. Loads run on the compile thread and rewrite
// the coefficients in place while the audio thread may convolve with them: a block may see a
// partly updated response, which the blocks accept.
#include <atomic>

#include "dsp/AlignedNew.h"
#include "dsp/FirKernel.h"

class QuadFIR {
 public:
  PEDALYARD_ALIGNED_NEW(QuadFIR)

  static constexpr int kBlockSize = 16;

  // A new filter is the identity (tap 0 is 1, the rest 0). A tap count below 1 makes a one-tap
  // filter.
  explicit QuadFIR(int taps);
  ~QuadFIR();
  QuadFIR(const QuadFIR&) = delete;
  QuadFIR& operator=(const QuadFIR&) = delete;

  // ir holds taps() samples, tap 0 first.
  void load(const float* ir);
  // g x ir + (1 - g) x unit impulse.
  void load_blend(const float* ir, float g);
  // Moves every coefficient a fraction s toward the load_blend target.
  void load_smooth_blend(const float* ir, float g, float s);
  // Convolves n samples (16 on the audio thread); in and out may be the same array.
  void exec(const float* in, float* out, int n);
  // Clears the history before the next exec, on the audio thread, so that a new response starts
  // from silence (the cabinet block calls it while the fade holds the audio down).
  void resetStatus();

  int taps() const { return taps_; }
  // Time-reversed: coefficients()[taps() - 1 - k] is tap k.
  const float* coefficients() const { return coefficients_; }

 private:
  int taps_;
  float* coefficients_;
  float* state_;
  ne10_fir_instance_f32_t instance_;
  std::atomic<bool> resetPending_{false};
};
