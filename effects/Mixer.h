#pragma once
// The last block of the chain: forms the two output channels from the processed pair and the dry
// input pair with eight gains the application sets from its volume laws. No nodes, no compile
// work; the processor's fade is not applied here. A gain set while it plays glides to its new
// value (GainGlide), so that a tail ringing through a preset change takes the new level without
// a step.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"

class Node;

class Mixer final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Mixer)

  // Joins the back of the ring as "Mixer"; `aux` is the dry input block (2 rows of 16), not owned.
  // Without one the error is logged and the dry terms are left out. Gains: processed pair
  // straight through, no dry signal.
  Mixer(Node* folder, float (*aux)[16]);
  ~Mixer();

  // Stores the eight gains of the mixing law, in this order; no check (compile thread, from the
  // application's compile pass). The output reaches them over GainGlide::kSamples.
  void setMixerValue(float g0, float g1, float g2, float g3, float g4, float g5, float g6, float g7);
  // Nothing to prepare. Always false.
  bool compile() override;
  // out0 = g0 L + g3 R + g4 D0 + g7 D1, out1 = g2 L + g1 R + g6 D0 + g5 D1, in place. Always
  // false.
  static bool exec(void* self, float (*buf)[16]);

  // The gain at index 0..7 as set (tests).
  float getGain(int i) const { return gains_[i].load(std::memory_order_relaxed); }
  // Nothing to clear but a glide under way: the gains are at their values at once.
  void clearState() override { glide_.settle(); }

 private:
  float (*aux_)[16];
  float (*work_)[16];
  // Each gain is a word of its own; a buffer may mix old and new gains, never a torn gain.
  std::atomic<float> gains_[8];
  // The gains heard (audio thread).
  GainGlide<8> glide_;
};
