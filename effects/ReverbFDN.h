#pragma once
// The chain's reverb: a feedback delay network of four modulated lines mixed through a 4 x 4
// Hadamard matrix, with a first-order damping section and a Schroeder all-pass diffuser in each
// line's feedback path. Switching it off zeroes its input and passes the dry signal at gain 1
// while the tail rings out at the wet gain; switching it on again lets that tail ring on under
// the new input. Lines, filters and oscillators run on; only output that is not finite clears them.
//
// The tail rings through a preset change, so a new set never moves it in one sample: new
// modulation depth reads the lines from elsewhere, and new damping (cuts, or the feedback a mode
// or decay gives) changes what goes back into them. Over HandOver::kSamples the new set's reads and
// damping sections (which start from silence: a running section given new coefficients answers
// with a jump of its own) take over from the old set's, which play on beside them; a set that
// arrives meanwhile waits for the hand-over to end. The mix glides.
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"
#include "dsp/HandOver.h"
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

  // The values compile hands to exec, as one set (the all-passes carry their own).
  struct Compiled {
    int32_t enabled;
    uint32_t length[kLines];  // D1..D4, samples
    float feedback[kLines];   // per line, g^Dk
    float weight[kLines];     // output weights
    float depth;              // modulation depth
    float dry, wet;
    float damping[kLines][5];  // the damping sections' coefficients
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
  // Line k's damping section that filtered the last buffer, and its all-pass diffuser
  // (inspection, after exec).
  const QuadBiquad* dampingSection(int k) const { return damping_[current_][k]; }
  const SchroederAllPass* allPass(int k) const { return allPass_[k]; }

 private:
  static bool dsp(void* self, float (*buffer)[16]);
  // Takes a new set when one arrived and no hand-over runs, and starts a hand-over when it reads
  // or damps the lines differently.
  void takeNewSet();
  // The lines' taps of this buffer as `c` reads them, at the LFO positions of each sample.
  void readTaps(const Compiled& c, float (*taps)[16]) const;
  // Gives the set's coefficients to damping sections `set`, when they differ from what they have.
  void setDamping(int set, const Compiled& c);

  // Set from any thread, read by compile.
  std::atomic<bool> extOnOff_{true};

  // Running state (audio thread).
  float* line_[kLines];
  uint32_t writeIndex_ = 0;
  LineFill fill_{kLineSize};  // samples written since the lines were last cleared
  QuadBiquad* damping_[2][kLines];  // [current_] damps for active_, the other for the outgoing set
  float dampingSet_[2][kLines][5];   // the coefficients last given to each
  int current_ = 0;
  QuadBiquad* dampingDesign_;        // compile's: works out the coefficients of a set
  SchroederAllPass* allPass_[kLines];
  Lfo lfo_[kLines];
  float tap_[kLines][16];
  float outgoingTap_[kLines][16];  // the old set's reads and damping during a hand-over
  float lfoAt_[kLines][16];        // each LFO's position at each sample of this buffer
  float left_[16];
  float right_[16];
  float dryCopy_[2][16];

  CompiledSet<Compiled> exchange_;
  Compiled active_;    // exec's copy
  Compiled outgoing_;  // the set handed over from
  HandOver handOver_;
  bool readsHandedOver_ = false;       // the running hand-over moves the reads
  bool dampingHandedOver_ = false;     // and the damping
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
