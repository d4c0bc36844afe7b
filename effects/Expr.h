#pragma once
// The expression-pedal block on channel 0 (channel 1 passes untouched): a volume pedal with a
// boost and a wah with two voicings ("Cry", a band-pass resonator, and "Vintage", a resonant
// low-pass), both driven by the pedal position. Everything is one second-order section; each new
// coefficient set is cross-faded in over 50 ms from the other of two sections, so pedal moves do
// not click. The processor's fade is not applied here.
#include <atomic>
#include <cstdint>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeOnOff;
class QuadBiquad;

class Expr final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Expr)

  // Blend change per buffer: a full cross-fade takes 150 buffers (50 ms).
  static constexpr float kBlendStep = 0.006666667f;
  // Pedal travel per microsecond: a full sweep takes 200 ms.
  static constexpr float kSlewPerUs = 5.0000003e-6f;

  // Creates the nodes under `folder` (the main "Enable", the "vfold" volume and "wfolder" wah
  // folders) and joins the front of the ring as "Expr".
  explicit Expr(Node* folder);
  ~Expr();

  // Switch, volume, switch-off near the toe, slewed position, coefficients; hands a new set to the
  // idle section when no cross-fade runs and the set differs from the one playing (compile
  // thread). Always false.
  bool compile() override;
  // Both sections on channel 0, blended, then one step of the cross-fade; nothing while off, and
  // switched on, both sections start from silence. Always false.
  static bool exec(void* self, float (*buf)[16]);
  // Both sections back to silence (audio thread).
  void clearState() override;
  // The main "Enable" node (MIDI switching).
  NodeOnOff* getOnOff() const { return enable_; }
  // The external switch, combined with "Enable" at the next compile(); on after construction.
  void setExtOnOff(bool on);

  // For tests and benchmarks.
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed) != 0; }
  float getBlend() const { return blend_.load(std::memory_order_relaxed); }
  int getDirection() const { return direction_.load(std::memory_order_relaxed); }
  float getPosition() const { return position_; }
  const QuadBiquad* getSection(int i) const { return sections_[i]; }

 private:
  std::atomic<int> enabled_{0};
  std::atomic<bool> extOnOff_{true};
  QuadBiquad* sections_[2];
  // 0 = section 0 alone, 1 = section 1 alone; moved by exec only.
  std::atomic<float> blend_{0.0f};
  // 1: the blend rises toward section 1; 0: it falls toward section 0. Written by compile() only.
  std::atomic<int> direction_{0};
  // Compile thread only.
  float position_ = 0.0f;
  int64_t lastCompile_ = 0;
  // The block was on in the last buffer (audio thread).
  bool wasOn_ = false;
  float* work_;
  NodeOnOff* enable_;
  NodeItem* volumeFolder_;
  NodeOnOff* volumeEnable_;
  NodeFloat* volume_;
  NodeFloat* boost_;
  NodeItem* wahFolder_;
  NodeOnOff* wahEnable_;
  NodeEnum* mode_;
  NodeFloat* pedal_;
  NodeFloat* emphasis_;
  NodeFloat* loSweep_;
  NodeFloat* hiSweep_;
  NodeEnum* offValue_;
};
