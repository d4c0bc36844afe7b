#pragma once
// Pickup simulator: makes the fitted pickup ("Input") sound like another ("Output") by filtering
// input 1 with one of the built-in 1024-tap conversion responses. First block of the chain, it also
// carries the application's input gain, applied whether the block is on or off.
//
// Threads: compile() offers a new response only when the pair changed; exec() takes it between two
// blocks (FirHandOver). The flags and the gain are single atomic words.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/QuadFIR.h"
#include "effects/FirHandOver.h"

class Node;
class NodeEnum;
class NodeOnOff;

class Pickup final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Pickup)

  // Registers "Pickup" at the front of the ring and creates the nodes under `folder`; with
  // `storage` the three nodes are persisted.
  Pickup(Node* folder, bool storage);

  // Always false.
  bool compile() override;
  // Always false; channel 1 is never touched. Switched on, the response starts from silence.
  static bool exec(void* self, float (*buf)[16]);
  // The response's history back to silence (audio thread).
  void clearState() override;

  // The application's input gain (linear), applied to channel 0 on every block.
  void setExtGain(float gain) { extGain_.store(gain, std::memory_order_relaxed); }
  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }
  NodeOnOff* getOnOff() const { return onOff_; }

  // The response index loaded last (-1 before the first pass).
  int loadedIndex() const { return loadedIndex_.load(std::memory_order_relaxed); }

 private:
  NodeOnOff* onOff_;
  NodeEnum* inPick_;
  NodeEnum* outPick_;
  std::atomic<int> enabled_{0};
  std::atomic<bool> extOnOff_{true};
  std::atomic<float> extGain_{1.0f};
  // Compile thread: the pair the last load was for; -1 forces the first load.
  int requested_ = -1;
  std::atomic<int> loadedIndex_{-1};
  FirHandOver handOver_;
  QuadFIR fir_;
  bool wasOn_ = false;  // audio thread: the block was on in the last buffer
};
