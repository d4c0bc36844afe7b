#pragma once
// Cabinet simulation: each channel convolved with a 2048-tap impulse response at 48000 Hz taken from
// the slot list of responses that clients fill. Mono: one response on both channels. Stereo: a second
// response on channel 1, each with its own cuts and level, both panned into the output.
//
// A response with a sample that is not a number, or whose taps could overflow a float on a
// full-scale input, is refused by a transfer into the list and, when an older file holds one, not
// played: the block plays on without it (dry, or mono for the stereo response) and says so once.
//
// Threads: compile() copies the selected slots, prepares sections and pans and offers the tap sets;
// exec() takes a new tap set between two blocks (FirHandOver), so it never convolves with a response
// half written. Flags, levels and pans are single atomic words.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/QuadBiquad.h"
#include "dsp/QuadFIR.h"
#include "effects/FirHandOver.h"

class Node;
class NodeFloat;
class NodeItem;
class NodeList;
class NodeOnOff;
class NodeParList;

class IrLoader final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(IrLoader)

  static constexpr int kTaps = 2048;
  static constexpr int kSlots = 20;
  static constexpr int kSlotBytes = kTaps * static_cast<int>(sizeof(float));

  // Registers "IrLoader" at the back of the ring; creates the list `listKey` under `root` and the
  // nodes under `folder`.
  IrLoader(Node* folder, Node* root, const char* listKey);
  ~IrLoader();

  // Always false.
  bool compile() override;
  // Always false; passes the buffer unchanged while disabled.
  static bool exec(void* self, float (*buf)[16]);
  // Filter histories and sections back to silence (audio thread).
  void clearState() override;
  // Why `taps` (kTaps samples) may not play, or null when it may.
  static const char* responseFault(const float* taps);

  NodeOnOff* getOnOff() const { return onOff_; }
  // "Enable" is "ON".
  bool isEnabled() const;
  // Flips "Enable" through its text, so its change hook runs.
  void toggle();
  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }

  // The response list (for the application and tests).
  NodeList* getList() const { return list_; }

 private:
  // Copies the slot `selector` picks into `taps`; false when nothing usable is picked. `refused`
  // holds the slot last refused, so a refusal is told once while it stays selected.
  bool takeSelected(NodeParList* selector, float* taps, int* refused);

  NodeList* list_;
  NodeOnOff* onOff_;
  NodeParList* ir_;
  NodeFloat* loCut_;
  NodeFloat* hiCut_;
  NodeItem* ir2Folder_;
  NodeOnOff* stereoOnOff_;
  NodeParList* ir2_;
  NodeFloat* loCut2_;
  NodeFloat* hiCut2_;
  NodeFloat* balance1_;
  NodeFloat* balance2_;
  NodeFloat* pan1_;
  NodeFloat* pan2_;

  std::atomic<bool> extOnOff_{true};
  std::atomic<int> enabled_{0};
  // Compile thread: the tap sets being prepared.
  float* taps1_;
  float* taps2_;
  int refused1_ = -1;
  int refused2_ = -1;
  FirHandOver handOver1_;
  FirHandOver handOver2_;
  QuadFIR fir1_;
  QuadFIR fir2_;
  QuadBiquad sectionA_;
  QuadBiquad sectionB_;
  std::atomic<float> level1_{0.0f};
  std::atomic<float> level2_{0.0f};
  // a0 (channel 0 to out 0), a1 (channel 0 to out 1), b0 (channel 1 to out 0), b1 (channel 1 to out 1).
  std::atomic<float> pan_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float work_[16];
  bool wasOn_ = false;  // audio thread: the block was on in the last buffer
};
