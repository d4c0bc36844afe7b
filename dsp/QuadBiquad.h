#pragma once
// One second-order IIR section in direct form II, the filter behind every cut, shelf, peaking and
// notch of the effect blocks. Setters take frequencies in Hz at 48000 Hz and run on the compile
// thread (or, for a section no other thread sets, on the thread that runs exec); exec runs on the
// audio thread. A setter only rewrites the five coefficients, so it may run between two exec calls
// without a click from a reset.
//
// The five coefficients travel as one set: a setter publishes them under a sequence count and exec
// takes a set only when it read it whole, otherwise it keeps filtering with the last whole set. A
// mix of two sets can be an unstable filter, and exec never waits for the compile thread.
//
// A section that a player turns while it is heard (a cut, a band, a tone control) is built to hand
// new coefficients over: given them in one sample, it would go on from a state that means
// something else under them (a low cut's state grows as its corner falls: moved up from 20 Hz it
// answers with a burst many times the signal). Such a section starts the new set from silence
// while the old set plays on beside it with its own state, and its output crossfades from the old
// to the new over a hand-over (dsp/HandOver.h); a set published meanwhile waits for the hand-over
// to end, and the newest then takes over. The same set published again changes nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dsp/AlignedNew.h"
#include "dsp/HandOver.h"

class QuadBiquad {
 public:
  PEDALYARD_ALIGNED_NEW(QuadBiquad)

  // How new coefficients reach a section that is heard.
  enum class Change { kAtOnce, kHandedOver };

  // Zero state and zero coefficients: silence until a setter runs.
  explicit QuadBiquad(Change change = Change::kAtOnce);
  ~QuadBiquad();
  QuadBiquad(const QuadBiquad&) = delete;
  QuadBiquad& operator=(const QuadBiquad&) = delete;

  // y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
  void set_coeffs(float b0, float b1, float b2, float a1, float a2);
  // First-order high-pass (bilinear), optionally with gain g.
  void set_lo_cut_1_order(float f);
  void set_lo_cut_1_order(float f, float g);
  // First-order low-pass, optionally with gain g.
  void set_hi_cut_1_order(float f);
  void set_hi_cut_1_order(float f, float g);
  // Two first-order high-passes in one section.
  void set_dual_lo_cut_1_order(float f1, float f2, float g);
  void set_dual_lo_cut_1_order(float f1, float f2);
  // First-order high-pass at f_lo times first-order low-pass at f_hi.
  void set_lohi_cut_1_order(float f_lo, float f_hi, float g);
  void set_lohi_cut_1_order(float f_lo, float f_hi);
  void set_lpf_2_order(float f, float q);
  void set_hpf_2_order(float f, float q);
  void set_lpf_shelf(float f, float q, float gain_db);
  void set_hpf_shelf(float f, float q, float gain_db);
  // Peaking section: gain 10^(gain_db/40) x scale at f (half the decibels of gain_db), scale far
  // from it.
  void set_peaking(float f, float q, float gain_db, float scale);
  void set_peaking(float f, float q, float gain_db);
  // Multiplies the numerator by g.
  void scale(float g);

  // Filters n samples; in and out may be the same array; n below 1 does nothing. A section that
  // hands over does so in buffers of HandOver::kFrames samples; other lengths take a new set at once.
  void exec(const float* in, float* out, int n);
  // Forgets what the section heard (audio thread, between two exec calls); the coefficients stay,
  // and a hand-over running ends.
  void reset();
  // The state a long run of the constant x leaves the section in, with the last whole coefficient
  // set (the thread that runs exec, between two calls): a high-pass then gives 0 for that constant
  // at once instead of a step that dies away. A section that cannot settle on a constant (a pole
  // at 0 Hz) is reset. A hand-over running ends.
  void settle(float x);
  // Multiplies what the section heard by g (the thread that runs exec, between two calls): its
  // input has just stepped by g, and the section goes on as if it had always heard the input at
  // the new level, instead of answering the edge with a spike that a section lifting the highs
  // would make loud.
  void scaleState(float g);
  // Takes over what `other` heard (the thread that runs exec on both, between two calls): with the
  // same coefficients the section then goes on exactly as `other` would.
  void copyState(const QuadBiquad& other);

  // The five coefficients b0, b1, b2, a1, a2 and the two state words (tests, inspection).
  const float* coefficients() const { return coefficients_; }
  const float* state() const { return state_; }
  // A hand-over runs (the thread that runs exec).
  bool handingOver() const { return handOver_.running(); }

 private:
  void store(const float* c);
  // Takes the last coefficient set published, when it can be read whole; true when it took one.
  bool take();
  // exec of a section that hands over, over one buffer of HandOver::kFrames samples.
  void execHandingOver(const float* in, float* out);

  float* state_;         // w1, w2
  float* coefficients_;  // b0, b1, b2, a1, a2 as last published
  std::atomic<uint32_t> sequence_{0};  // odd while a set is being written
  // The audio thread's own copy of the last set it read whole, and that set's sequence count.
  float active_[5] = {};
  uint32_t activeSequence_ = 0;
  // A section that hands over: the set handed over from, with its own state, while a hand-over runs.
  const Change change_;
  HandOver handOver_;
  float outgoing_[5] = {};
  float outgoingState_[2] = {};
  float outgoingOut_[HandOver::kFrames];
};
