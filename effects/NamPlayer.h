#pragma once
// Neural amp-model player: runs a ".nam" model on input 1, then a small tone stack and an output
// level. Each player owns a slot list of model files, a selector over it and a worker thread of its
// own: the audio thread hands every 16-sample block to the worker and plays the worker's result for
// the block before, so the player costs one block of latency and the model runs on its own core.
//
// Threads:
// - audio thread (exec): hands a block over only while the worker is idle (busy flag clear), so
//   the hand-off buffers always have exactly one owner; a late worker costs one silent block.
//   While the player is off the worker is left asleep and exec keeps the buffers itself.
// - worker (playerThread): runs the model published in `current_`. It announces the model it is
//   about to use in `hazard_` and checks that it is still the published one before touching it.
// - compile thread (compile, loadModel): the only one to parse, prewarm, publish and delete models.
//   A model that is no longer published is deleted only once `hazard_` no longer names it; until
//   then it waits in the retired list and is looked at again on every pass.
// - the thread writing the list (remote transfers): updateList only raises the slot's changed flag;
//   the compile thread reads the slot's text itself, under the list's lock.
// Neither the audio thread nor the worker allocates, locks, prints or waits for another thread;
// the worker sleeps on a futex while it has nothing to do.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/QuadBiquad.h"
#include "porting/RepeatLimiter.h"

namespace NeuralAudio {
class NeuralModel;
}
class Node;
class NodeFloat;
class NodeList;
class NodeOnOff;
class NodeParList;
class NodePreset;

class NamPlayer final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(NamPlayer)

  static constexpr int kSlots = 50;
  static constexpr int kSlotBytes = 524288;
  static constexpr int kFrames = 16;

  // folder: the block's node; root: where the model list `listKey` is made; preset: kept, unused;
  // name: the block's name; duplicate: while off, channel 1 becomes a copy of channel 0. Every
  // non-empty slot is parsed here, then the worker starts.
  NamPlayer(Node* folder, Node* root, NodePreset* preset, const char* listKey, const char* name,
            bool duplicate);
  NamPlayer(Node* folder, Node* root, NodePreset* preset, const char* listKey, const char* name);
  // The unit never deletes a player; tests do: stops and waits for the worker, leaves `instances`.
  ~NamPlayer();

  // Makes the list under `root`, installs updateList as its data-change callback and appends the
  // player to `instances`.
  static void initialize(Node* root, NamPlayer* player, const char* listKey);
  // The lists' data-change callback: marks the slot changed in every player of that list.
  static void updateList(Node* list, int slot);
  // (Re)parses one slot on the compile thread; a slot outside 0..49 is ignored. A file that does not
  // parse leaves the slot without a model (it plays dry).
  void loadModel(int slot);
  // Stores the file at `path` into `slot` under `name`; refuses a slot outside 0..49 and a file that
  // does not fit a slot whole (its text and a terminating NUL).
  void loadModelFromFile(std::string name, std::string path, int slot);

  // Always false.
  bool compile() override;
  // Always false.
  static bool exec(void* self, float (*buf)[16]);
  // The worker restarts the model and the tone stack from silence at its next block (audio
  // thread; the worker owns them).
  void clearState() override { restart_.store(true, std::memory_order_release); }
  // The worker's body; returns only when the player is deleted.
  static void playerThread(NamPlayer* player);

  void setExtOnOff(bool on) { extOnOff_.store(on, std::memory_order_relaxed); }
  NodeOnOff* getOnOff() const { return onOff_; }
  // The nodes the home screen puts on its encoders, and the rest.
  NodeFloat* getGain() const { return gain_; }
  NodeFloat* getLevel() const { return lvl_; }
  NodeFloat* getLow() const { return low_; }
  NodeFloat* getMid() const { return mid_; }
  NodeFloat* getTreble() const { return treble_; }
  NodeParList* getModel() const { return model_; }
  NodeList* getList() const { return list_; }

  // Inspection: the position in `instances` (also the cycle record of the worker), whether the
  // worker still holds a block, the gains of the last pass, and (compile thread) the slot playing and
  // whether a slot holds a parsed model.
  int getInstanceIndex() const { return instance_; }
  bool isBusy() const { return busy_.load(std::memory_order_acquire) != 0; }
  // Blocks that found the worker still busy (each one played silence).
  uint32_t getOverruns() const { return overruns_.load(std::memory_order_relaxed); }
  float getInputGain() const { return inputGain_.load(std::memory_order_relaxed); }
  float getOutputGain() const { return outputGain_.load(std::memory_order_relaxed); }
  int getActiveSlot() const { return activeSlot_; }
  bool hasModel(int slot) const;
  // Models no longer published that the worker may still hold (compile thread).
  size_t retiredCount() const { return retired_.size(); }

  // Every player, in construction order.
  static std::vector<NamPlayer*> instances;
  // Called first on every worker thread started from now on (tests arm an allocation counter).
  static void setWorkerStartHook(void (*hook)());

 private:
  using Model = NeuralAudio::NeuralModel;

  // Deletes `model` now if the worker cannot hold it, else keeps it for a later pass.
  void retire(Model* model);
  void sweepRetired();
  // The model the worker should run from its next block on.
  void publish(Model* model);
  void reportOverruns();
  void reportModelFaults();
  // `model` settled to silence and the tone stack with it: by the worker, or by the compile thread
  // while the worker sleeps.
  void restart(Model* model);

  NodeList* list_ = nullptr;
  NodePreset* preset_;
  NodeOnOff* onOff_ = nullptr;
  NodeParList* model_ = nullptr;
  NodeFloat* gain_ = nullptr;
  NodeFloat* lvl_ = nullptr;
  NodeFloat* low_ = nullptr;
  NodeFloat* mid_ = nullptr;
  NodeFloat* treble_ = nullptr;

  // Compile thread.
  std::unique_ptr<Model> models_[kSlots];
  int activeSlot_ = -1;
  std::vector<Model*> retired_;
  // A late worker is late for many blocks in a row (a stall of its processor costs one block
  // per 333 us): one line a second at most, with the number of blocks it stands for, tells of it
  // without flooding the log; the cycle statistics (Debug) count every block too.
  RepeatLimiter overrunLines_{1000000};
  uint32_t overrunsCounted_ = 0;
  // Models restarted by the worker after an output that was not finite, told like the overruns.
  std::atomic<uint32_t> modelFaults_{0};
  RepeatLimiter modelFaultLines_{1000000};
  uint32_t modelFaultsCounted_ = 0;
  // "Enable" as the last pass published it (compile thread).
  bool compiledOn_ = false;

  // Set by the list's writer, cleared by the compile thread when it parses the slot.
  std::atomic<int> changed_[kSlots];

  // Published by compile, read by exec and the worker.
  std::atomic<int> enabled_{0};
  std::atomic<bool> extOnOff_{true};
  std::atomic<float> inputGain_{0.0f};
  std::atomic<float> outputGain_{0.0f};
  std::atomic<Model*> current_{nullptr};
  std::atomic<Model*> hazard_{nullptr};
  QuadBiquad lowCut_;
  QuadBiquad lowShelf_;
  QuadBiquad midPeak_;
  QuadBiquad trebleShelf_;

  // Hand-off: input_ is written by exec and output_ read by exec only while busy_ is 0; the worker
  // owns both while busy_ is 1.
  alignas(16) float input_[kFrames] = {};
  alignas(16) float output_[kFrames] = {};
  // A restart's block of silence and what the model gives for it (whoever restarts).
  alignas(16) float silence_[kFrames] = {};
  alignas(16) float probe_[kFrames] = {};
  std::atomic<int> busy_{0};
  // Set by clearState(), taken by the worker at the start of its next block.
  std::atomic<bool> restart_{false};
  std::atomic<uint32_t> wake_{0};  // futex word
  int warmup_ = 0;                 // audio thread
  std::atomic<uint32_t> overruns_{0};
  int instance_ = -1;
  const bool duplicate_;

  std::atomic<bool> stop_{false};
  std::atomic<bool> exited_{false};
  bool workerStarted_ = false;

  void (*startHook_)() = nullptr;  // taken at construction, run by this player's worker
  static std::atomic<void (*)()> workerStartHook_;
};
