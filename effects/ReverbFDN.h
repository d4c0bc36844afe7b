#pragma once
// The chain's reverb: a feedback delay network of four modulated lines mixed through a 4 x 4
// Hadamard matrix, with a first-order damping section and a Schroeder all-pass diffuser in each
// line's feedback path. Switching it off zeroes its input and passes the dry signal at gain 1
// while the tail rings out at the wet gain; switching it on again lets that tail ring on under
// the new input. Lines, filters and oscillators run on; only output that is not finite clears them.
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"
#include "dsp/LineFill.h"
#include "effects/CompiledSet.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeOnOff;
class QuadBiquad;
class SchroederAllPass;

// Line lengths and all-pass lengths (samples) of every mode.
extern int GALAXY_DELAY_1;
extern int GALAXY_DELAY_2;
extern int GALAXY_DELAY_3;
extern int GALAXY_DELAY_4;
extern int GALAXY_DELAY_ALLPASS_1;
extern int GALAXY_DELAY_ALLPASS_2;
extern int GALAXY_DELAY_ALLPASS_3;
extern int GALAXY_DELAY_ALLPASS_4;

class ReverbFDN final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(ReverbFDN)

  static constexpr int kLines = 4;
  static constexpr uint32_t kLineSize = 16384;
  static constexpr int kAllPassSize = 2048;

  // Registers "ReverbFDN" at the back of the ring and creates the nodes in `folder`.
  explicit ReverbFDN(Node* folder);
  ~ReverbFDN();

  // Reads the nodes into the next set of values (compile thread); false.
  bool compile() override;
  // One buffer in place (audio thread); false.
  static bool exec(ReverbFDN* reverb, float (*buffer)[16]);
  // Lines, damping sections and diffusers back to silence (audio thread).
  void clearState() override;

  // Combined with "Enable" at the next compile.
  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }
  // The "Enable".
  NodeOnOff* getOnOff() const { return onOff_; }

  // The values compile hands to exec, as one set (the damping sections and the all-passes carry
  // their own).
  struct Compiled {
    int32_t enabled;
    uint32_t length[kLines];  // D1..D4, samples
    float feedback[kLines];   // per line, g^Dk
    float weight[kLines];     // output weights
    float depth;              // modulation depth
    float dry, wet;
  };
  // The set last compiled (compile thread, tests).
  const Compiled& compiled() const { return compiled_; }

  // One triangle LFO: position in 0..1, per-sample increment, direction +1 or -1.
  struct Lfo {
    float position;
    float increment;
    float direction;
  };
  // The LFOs as they stand (tests).
  const Lfo* lfos() const { return lfo_; }
  // Line k's damping section and all-pass diffuser (inspection).
  const QuadBiquad* dampingSection(int k) const { return damping_[k]; }
  const SchroederAllPass* allPass(int k) const { return allPass_[k]; }

 private:
  static bool dsp(void* self, float (*buffer)[16]);

  // Set from any thread, read by compile.
  std::atomic<bool> extOnOff_{true};

  // Running state (audio thread).
  float* line_[kLines];
  uint32_t writeIndex_ = 0;
  LineFill fill_{kLineSize};  // samples written since the lines were last cleared
  QuadBiquad* damping_[kLines];
  SchroederAllPass* allPass_[kLines];
  Lfo lfo_[kLines];
  float tap_[kLines][16];
  float left_[16];
  float right_[16];
  float dryCopy_[2][16];

  CompiledSet<Compiled> exchange_;
  Compiled active_;    // exec's copy
  Compiled compiled_;  // compile's copy (an unknown mode keeps the lengths)
  // The dry and wet gains as heard: the tail (and a delay's repeats in the dry path) ring through
  // a preset change, so a new mix glides rather than cutting a step into them.
  GainGlide<2> outputGlide_{{0.0f, 1.0f}};

  // Nodes.
  NodeOnOff* onOff_;
  NodeEnum* mode_;
  NodeFloat* decay_;
  NodeFloat* mix_;
  NodeFloat* modulation_;
  NodeFloat* hiDamp_;
  NodeFloat* loDamp_;
};
