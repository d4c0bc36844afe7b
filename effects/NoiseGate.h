#pragma once
// The noise gate: follows a smoothed level of a trigger signal (one of the block's own channels or
// an outside buffer, on the unit the dry input) and moves a gain between 0 and 1 with separate
// attack and release times and a hysteresis between the opening and the closing threshold. The
// gated channels also carry the processor's preset-change fade.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"

class Node;
class NodeFloat;
class NodeOnOff;

class NoiseGate final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(NoiseGate)

  // Bits of the channel mask.
  static constexpr int kChannel0 = 1;
  static constexpr int kChannel1 = 2;
  // Trigger values of the constructor: 2 takes channel 1, 3 the external buffer, any other
  // channel 0.
  static constexpr int kTriggerChannel1 = 2;
  static constexpr int kTriggerExternal = 3;
  // Trigger sources.
  enum Source : int { kSourceChannel0 = 0, kSourceChannel1 = 1, kSourceExternal = 2 };

  // Folder, channel mask, trigger value, external trigger buffer (16 floats, may be null),
  // storage flag (persist every node; otherwise "threshold" is linkable), and whether to make
  // "Enable". The external trigger without a buffer is logged and falls back to channel 0.
  NoiseGate(Node* folder, int mask, int trigger, float* external, bool storage, bool makeEnable);
  // With "Enable".
  NoiseGate(Node* folder, int mask, int trigger, float* external, bool storage);
  // Trigger value 1 (channel 0), no external buffer, with "Enable".
  NoiseGate(Node* folder, int mask, bool storage);
  ~NoiseGate();

  // Coefficients and thresholds from the nodes; both thresholds 0 while switched off (compile
  // thread). Always false.
  bool compile() override;
  // Follows the trigger and scales the masked channels by the gain and the fade; switched off the
  // gain is 1 from the first sample. Always false.
  static bool exec(void* self, float (*buf)[16]);
  // Envelope to 0 and the gate open (audio thread).
  void clearState() override;

  // The "Enable" node, null when there is none.
  NodeOnOff* getOnOff() const { return enable_; }
  // True without an "Enable" node, else whether it is "ON".
  bool isEnabled() const;
  // Flips "Enable"; nothing without one.
  void toggle();
  // True while the gate is open (gain above 0.01).
  bool triggerStatus() const;
  // The external switch, combined with "Enable" at the next compile(); on after construction.
  void setExtOnOff(bool on);

  // For tests and benchmarks.
  float getGain() const { return gain_.load(std::memory_order_relaxed); }
  float getEnvelope() const { return envelope_; }
  float getOpenThreshold() const { return openThreshold_.load(std::memory_order_relaxed); }
  float getCloseThreshold() const { return closeThreshold_.load(std::memory_order_relaxed); }
  float getAttackCoefficient() const { return attack_.load(std::memory_order_relaxed); }
  float getReleaseCoefficient() const { return release_.load(std::memory_order_relaxed); }
  int getSource() const { return source_; }

 private:
  // Audio thread only.
  float envelope_ = 0.0f;
  // Written by compile(), read by exec.
  std::atomic<float> openThreshold_{0.0f};
  std::atomic<float> closeThreshold_{0.0f};
  // Written by exec, read by triggerStatus() from any thread.
  std::atomic<float> gain_{0.0f};
  std::atomic<float> attack_{1.0f};
  std::atomic<float> release_{1.0f};
  const int mask_;
  int source_;
  std::atomic<bool> extOnOff_{true};
  const float* external_;
  float* scratch_;
  NodeOnOff* enable_ = nullptr;
  NodeFloat* threshold_;
  NodeFloat* attackTime_;
  NodeFloat* releaseTime_;
  NodeFloat* hysteresis_;
};
