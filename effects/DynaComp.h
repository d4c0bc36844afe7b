#pragma once
// The compressor block, on channel 0 only (channel 1 passes untouched). "Dyn" mode is a feed-back
// compressor of its own: a fixed pre-emphasis, a detector on the already compressed signal whose
// level sets the gain through one sensitivity control, a tone shelf and a makeup gain. "Studio"
// mode is the threshold/ratio/knee core on the unfiltered signal. The mode decides which nodes are
// shown; "_stat" reports the gain currently applied. Both detectors follow the playing level even
// while the block is off or in the other mode, so switching on never starts from the rest gain.
// Both hold while a preset-change fade runs: the chain's input is faded with it, which is no
// change of the playing level. New settings that change where a detector settles (the
// sensitivity, the core's curve) move it there at once while its output is not heard in full
// (off, the other mode, a fade running); heard in full, it gets there at its attack or release
// speed, and the sensitivity and the make-up, which act at once on the level the detector has
// smoothed, glide to their new values (GainGlide).
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/GainGlide.h"
#include "dsp/QuadComp.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeOnOff;
class NodePreset;
class QuadBiquad;

class DynaComp final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(DynaComp)

  // Creates the nodes under `folder`, hides the "Studio" ones and joins the front of the ring as
  // "DynaComp". With a preset selector, "_stat" is left out of presets.
  DynaComp(Node* folder, NodePreset* preset);
  ~DynaComp();

  // Mode, node visibility, "_stat", detector and core coefficients, tone (compile thread). Always
  // false.
  bool compile() override;
  // Compresses channel 0 in place; while off the buffer passes untouched and only the detectors
  // run. Always false.
  static bool exec(void* self, float (*buf)[16]);
  // Sections and both detectors back to rest (audio thread).
  void clearState() override;
  // The "Enable" node (MIDI switching).
  NodeOnOff* getOnOff() const { return enable_; }
  // The external switch, combined with "Enable" at the next compile(); on after construction.
  void setExtOnOff(bool on);

  // For tests and benchmarks.
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed) != 0; }
  bool isStudio() const { return studio_.load(std::memory_order_relaxed) != 0; }
  float getSensitivityGain() const { return sensitivityGain_.load(std::memory_order_relaxed); }
  float getAttackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
  float getReleaseCoefficient() const { return release_.load(std::memory_order_relaxed); }
  float getMakeupGain() const { return makeupGain_.load(std::memory_order_relaxed); }
  float getEnvelope() const { return envelope_; }
  float getGain() const { return gain_.load(std::memory_order_relaxed); }
  const QuadComp& getCore() const { return core_; }
  const QuadBiquad* getPreFilter() const { return preFilter_; }
  const QuadBiquad* getTone() const { return tone_; }

 private:
  std::atomic<int> enabled_{0};
  std::atomic<int> studio_{0};
  std::atomic<float> sensitivityGain_{0.0f};
  // The detector's smoothing coefficients; their complements are taken beside each use, so a
  // coefficient and its complement always belong together.
  std::atomic<float> attack_{0.0f};
  std::atomic<float> release_{0.0f};
  std::atomic<float> makeupGain_{1.0f};
  // The "Dyn" detector over the pre-filtered block `w`, from the sample gain; with `apply` each
  // sample of `w` becomes the compressed one. While the fade gain `fade` is below 1 it holds.
  void listen(float* w, bool apply, float fade);
  // A new sensitivity settles the detector while the "Dyn" output is not heard in full, or is
  // taken as it is while it is (audio thread).
  void followSensitivityChange(bool audible, float fade);
  // The detector's envelope and gain where the sensitivity puts them for the heard level.
  void settle();
  // The "Dyn" sensitivity and make-up as set, at once: nothing of them is heard (audio thread).
  void takeSensitivity();
  void takeMakeup();

  // Detector state, audio thread; the gain is also read by compile() for "_stat".
  float envelope_ = 0.0f;
  std::atomic<float> gain_{1.0f};
  // The pre-filtered level before compression, smoothed as the envelope (audio thread).
  float heardLevel_ = 0.0f;
  // The "Dyn" sensitivity and make-up heard (audio thread).
  GainGlide<1> sensitivityGlide_{{0.0f}};
  GainGlide<1> makeupGlide_{{1.0f}};
  // Set by compile() after it changed the sensitivity, taken by the audio thread.
  std::atomic<bool> sensitivityChanged_{false};
  // The sensitivity gain of the last compile() (compile thread).
  float compiledSensitivity_ = 0.0f;
  // The block was on in the last buffer (audio thread).
  bool wasOn_ = false;
  // The fade gain of the last buffer (audio thread).
  float lastFade_ = 1.0f;
  // The chain's input steps with the fade gain from one buffer to the next; the sections follow
  // each step (audio thread).
  void followFadeStep(float fade);
  QuadComp core_;
  QuadBiquad* preFilter_;
  QuadBiquad* tone_;
  std::atomic<bool> extOnOff_{true};
  float* work_;
  NodeOnOff* enable_;
  NodeFloat* sensitivity_;
  NodeFloat* threshold_;
  NodeFloat* ratio_;
  NodeFloat* makeup_;
  NodeFloat* attackTime_;
  NodeFloat* releaseTime_;
  NodeFloat* toneNode_;
  NodeFloat* knee_;
  NodeEnum* mode_;
  NodeFloat* status_;
};
