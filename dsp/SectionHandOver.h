#pragma once
// Second-order sections in series on one or two channels whose coefficients a player may change
// while they are heard: a cut frequency or slope, a band's or a tone control's gain. A section given
// new coefficients in one sample goes on from a state that means something else under them (a low
// cut's state grows as its corner falls: moved up from 20 Hz it answers with a burst many times the
// signal). So a new set never enters the running sections: it starts from silence in a second bank
// of sections while the old set plays on in the first, and the output crossfades from the old bank
// to the new one over the hand-over (dsp/HandOver.h).
//
// Threads: the compile side offers a whole set and may offer it on every pass (the set already
// handed over costs a comparison); the audio side takes a waiting set between two buffers, only
// while no hand-over runs, so it never filters with a set half written. While no set changes, a
// buffer costs what the sections alone cost.
#include "dsp/AlignedNew.h"
#include "dsp/HandOver.h"
#include "dsp/StagedFloats.h"

class QuadBiquad;

class SectionHandOver {
 public:
  PEDALYARD_ALIGNED_NEW(SectionHandOver)

  static constexpr int kFrames = HandOver::kFrames;

  // `channels` (1 or 2) of `sections` (0 or more) sections each, silent (all coefficients 0) until a set is
  // offered, as a new QuadBiquad is.
  SectionHandOver(int channels, int sections);
  ~SectionHandOver();
  SectionHandOver(const SectionHandOver&) = delete;
  SectionHandOver& operator=(const SectionHandOver&) = delete;

  // Compile thread: `coefficients` (b0, b1, b2, a1, a2 of each section in the order they filter,
  // channel 0's sections first) become the sections' from the audio side's next exec() on. False
  // when an earlier set still waits; offer it again on a later pass.
  bool offer(const float* coefficients);
  // The same with the coefficients of designed sections (channel 0's first), whose own exec is
  // never called.
  bool offer(const QuadBiquad* const* designs);

  // Audio thread: filters buffer[0] (and buffer[1] with two channels) in place.
  void exec(float (*buffer)[kFrames]);
  // Audio thread: the sections forget what they heard; a running hand-over ends.
  void clear();

  // Inspection (audio thread, after exec): the set playing (handed over to), in offer()'s order,
  // and whether a hand-over runs.
  const float* coefficients() const { return coefficients_[current_]; }
  bool handingOver() const { return handOver_.running(); }

 private:
  // Runs bank `bank`'s sections over the channels of `buffer`.
  void run(int bank, float (*buffer)[kFrames]);

  const int channels_;
  const int sections_;
  const int floats_;  // coefficient floats of a whole set
  StagedFloats staged_;  // the set offered, until exec takes it
  float* designed_;      // compile side: offer(designs)' gathering
  // Audio side: two banks, [current_] playing the newest set, the other one the set handed over
  // from while a hand-over runs.
  float* coefficients_[2];
  float* state_[2];  // w1, w2 of each section
  int current_ = 0;
  HandOver handOver_;
  float outgoing_[2][kFrames];
};
