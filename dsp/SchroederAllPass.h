#pragma once
// Schroeder all-pass section (a delay line with feedback and feed-forward gain g) that diffuses
// the reverb's feedback paths: v = x + g v[n - D], y = -g v + v[n - D]. Runs of up to 16 samples
// on the audio thread; gain and delay come from the reverb's compile() as single atomic words.
#include <atomic>

#include "dsp/AlignedNew.h"

class SchroederAllPass {
 public:
  PEDALYARD_ALIGNED_NEW(SchroederAllPass)

  static constexpr unsigned kRun = 16;

  // A line of N samples; N is raised to a power of two of at least 16 so the ring can be masked.
  // Gain 0.7071, delay N.
  explicit SchroederAllPass(int N);
  ~SchroederAllPass();
  SchroederAllPass(const SchroederAllPass&) = delete;
  SchroederAllPass& operator=(const SchroederAllPass&) = delete;

  // Sets gain and delay; the delay is held between the run length (16) and the line size, the
  // range in which a run never reads the samples it writes.
  void compile(float g, unsigned int D);
  // Processes n samples (runs above 16 are taken 16 at a time); `in` is overwritten with the
  // internal signal v; out may be in.
  void exec(float* in, float* out, int n);
  // Forgets what the line holds (audio thread, between two exec calls).
  void clear();

  unsigned size() const { return size_; }
  unsigned delay() const { return delay_.load(std::memory_order_relaxed); }
  float gain() const { return gain_.load(std::memory_order_relaxed); }

 private:
  float* line_;
  float* scratch_;
  unsigned writeIndex_ = 0;
  std::atomic<unsigned> delay_;
  std::atomic<float> gain_{0.7071f};
  unsigned size_;
};
