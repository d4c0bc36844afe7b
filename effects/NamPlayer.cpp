#include "effects/NamPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <linux/futex.h>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

#include "audio/AudioProcessor.h"
#include "effects/nam/NeuralModel.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeList.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodeParList.h"
#include "porting/Clock.h"
#include "porting/Debug.h"
#include "porting/FloatMode.h"
#include "porting/LogText.h"
#include "porting/StringUtils.h"
#include "porting/Task.h"

namespace {

constexpr const char* TAG = "NamPlayer";
// Volume law: (e^(k lvl) - 1) x 10^outExp x 0.0321..., so that "lvl" 100 with a model at -18 dB is
// unity and "lvl" 0 is silence.
constexpr float kVolumeCurve = 0.03469202f;
constexpr double kVolumeScale = 0.032142857580768826;
constexpr float kLevelTargetDb = 18.0f;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");

uint32_t* futexWord(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

void futexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeOne(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void workerEntry(void* player) { NamPlayer::playerThread(static_cast<NamPlayer*>(player)); }

}  // namespace

std::vector<NamPlayer*> NamPlayer::instances;
std::atomic<void (*)()> NamPlayer::workerStartHook_{nullptr};

void NamPlayer::setWorkerStartHook(void (*hook)()) { workerStartHook_.store(hook, std::memory_order_release); }

NamPlayer::NamPlayer(Node* folder, Node* root, NodePreset* preset, const char* listKey, const char* name)
    : NamPlayer(folder, root, preset, listKey, name, false) {}

NamPlayer::NamPlayer(Node* folder, Node* root, NodePreset* preset, const char* listKey, const char* name,
                     bool duplicate)
    : AudioBlock(name, folder, &NamPlayer::exec, kFront),
      preset_(preset),
      // The tone controls are turned while the model's sound goes through them.
      lowShelf_(QuadBiquad::Change::kHandedOver),
      midPeak_(QuadBiquad::Change::kHandedOver),
      trebleShelf_(QuadBiquad::Change::kHandedOver),
      duplicate_(duplicate) {
  for (auto& flag : changed_) flag.store(0, std::memory_order_relaxed);
  initialize(root, this, listKey);
  for (int slot = 0; slot < kSlots; ++slot) loadModel(slot);

  onOff_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  model_ = new NodeParList(folder, "model", "Model", "", list_);
  gain_ = new NodeFloat(folder, "gain", "Gain", -20, 20, 0, "dB", 0.5f, false, 1);
  lvl_ = new NodeFloat(folder, "lvl", "Volume", 0, 100, 50, "%", 0.5f, false, 0);
  low_ = new NodeFloat(folder, "low", "Low", -15, 15, 0, "dB", 0.5f, false, 1);
  mid_ = new NodeFloat(folder, "mid", "Mid", -15, 15, 0, "dB", 0.5f, false, 1);
  treble_ = new NodeFloat(folder, "treble", "Treble", -15, 15, 0, "dB", 0.5f, false, 1);
  onOff_->setOnChange(&AudioProcessor::debounce);
  model_->setOnChange(&AudioProcessor::debounce);

  startHook_ = workerStartHook_.load(std::memory_order_acquire);
  const unsigned core = static_cast<unsigned>(instances.size()) + 1;
  workerStarted_ = xTaskCreatePinnedToCore(&workerEntry, "NAM player", 4096, this, 59, nullptr, core) == 0;
}

NamPlayer::~NamPlayer() {
  if (workerStarted_) {
    stop_.store(true, std::memory_order_release);
    wake_.store(1, std::memory_order_release);
    futexWakeOne(wake_);
    while (!exited_.load(std::memory_order_acquire)) vTaskDelay(1000);
  }
  instances.erase(std::remove(instances.begin(), instances.end(), this), instances.end());
  current_.store(nullptr, std::memory_order_relaxed);
  for (Model* model : retired_) delete model;
}

void NamPlayer::initialize(Node* root, NamPlayer* player, const char* listKey) {
  player->list_ = new NodeList(root, listKey, "NAM list", "nam", kSlotBytes, kSlots, 1024, true);
  player->list_->setOnDataChange([](NodeList* list, int slot) { NamPlayer::updateList(list, slot); });
  instances.push_back(player);
  player->instance_ = static_cast<int>(instances.size()) - 1;
}

void NamPlayer::updateList(Node* list, int slot) {
  if (slot < 0 || slot >= kSlots) return;
  for (NamPlayer* player : instances)
    if (player->list_ == list) player->changed_[slot].store(1, std::memory_order_release);
}

bool NamPlayer::hasModel(int slot) const { return slot >= 0 && slot < kSlots && models_[slot] != nullptr; }

void NamPlayer::loadModel(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // Cleared before the text is read: a write landing during the parse marks the slot again and is
  // parsed on the next pass.
  changed_[slot].exchange(0, std::memory_order_acq_rel);
  std::unique_ptr<Model> fresh;
  std::string text = list_->textAt(slot);
  if (!text.empty()) {
    std::istringstream stream(std::move(text));
    fresh = NeuralAudio::NeuralModel::CreateFromStream(stream, ".nam");
    if (fresh)
      fresh->Prewarm();
    else
      printf("ERROR (%s): Error parsing nam file\n", TAG);
  }
  // The old model may be the one playing: the new one (or dry, when the file did not parse) takes
  // over from the worker's next block, and the old one goes once the worker has let go of it.
  Model* old = models_[slot].release();
  models_[slot] = std::move(fresh);
  if (slot == activeSlot_) publish(models_[slot].get());
  retire(old);
}

void NamPlayer::loadModelFromFile(std::string name, std::string path, int slot) {
  if (slot < 0 || slot >= kSlots) return;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    printf("ERROR (%s): Cannot open %s\n", TAG, logText(path).c_str());
    return;
  }
  std::vector<uint8_t> data(kSlotBytes, 0);
  // One byte more than a slot can hold tells a file that would have to be cut.
  const size_t got = std::fread(data.data(), 1, kSlotBytes, file);
  std::fclose(file);
  if (got > static_cast<size_t>(kSlotBytes - 1)) {
    printf("ERROR (%s): %s does not fit a slot\n", TAG, logText(path).c_str());
    return;
  }
  list_->setElementAt(slot, name, data.data());
}

void NamPlayer::publish(Model* model) { current_.store(model, std::memory_order_seq_cst); }

void NamPlayer::retire(Model* model) {
  if (model == nullptr) return;
  if (hazard_.load(std::memory_order_seq_cst) == model)
    retired_.push_back(model);
  else
    delete model;
}

void NamPlayer::sweepRetired() {
  if (retired_.empty()) return;
  Model* held = hazard_.load(std::memory_order_seq_cst);
  auto keep = std::partition(retired_.begin(), retired_.end(), [held](Model* m) { return m == held; });
  for (auto it = keep; it != retired_.end(); ++it) delete *it;
  retired_.erase(keep, retired_.end());
}

void NamPlayer::reportModelFaults() {
  const uint32_t seen = modelFaults_.load(std::memory_order_relaxed);
  const uint32_t blocks = modelFaultLines_.take(seen - modelFaultsCounted_, esp_timer_get_time());
  modelFaultsCounted_ = seen;
  if (blocks == 1)
    printf("W (%s): %s: model output not finite, model restarted\n", TAG, getName());
  else if (blocks > 1)
    printf("W (%s): %s: model output not finite, model restarted (%u blocks)\n", TAG, getName(), blocks);
}

void NamPlayer::restart(Model* model) {
  // Settled to silence, a model seldom gives exactly 0 but a constant: the low cut starts where
  // long silence would have left it on that constant, so the first blocks carry no step from it.
  float settled = 0.0f;
  if (model != nullptr) {
    model->Prewarm();
    model->Process(silence_, probe_, kFrames);
    if (valid_float(probe_[kFrames - 1])) settled = probe_[kFrames - 1];
  }
  lowCut_.settle(settled);
  lowShelf_.reset();
  midPeak_.reset();
  trebleShelf_.reset();
  // Nothing rings to glide under: the Volume set now is taken at once.
  const float volume = outputGain_.load(std::memory_order_relaxed);
  volumeGlide_.take(&volume);
}

void NamPlayer::reportOverruns() {
  const uint32_t seen = overruns_.load(std::memory_order_relaxed);
  const uint32_t blocks = overrunLines_.take(seen - overrunsCounted_, esp_timer_get_time());
  overrunsCounted_ = seen;
  if (blocks == 1)
    printf("ERROR (%s): CPU Overrun %d %d\n", TAG, 2, instance_);
  else if (blocks > 1)
    printf("ERROR (%s): CPU Overrun %d %d (%u blocks late)\n", TAG, 2, instance_, blocks);
}

bool NamPlayer::compile() {
  bool enabled = onOff_->isValue(NodeOnOff::ON) && extOnOff_.load(std::memory_order_relaxed);
  reportOverruns();
  reportModelFaults();
  sweepRetired();
  for (int slot = 0; slot < kSlots; ++slot)
    if (changed_[slot].load(std::memory_order_acquire) != 0) loadModel(slot);

  lowShelf_.set_lpf_shelf(100, 0.7f, low_->getValue());
  midPeak_.set_peaking(800, 0.7f, mid_->getValue());
  trebleShelf_.set_hpf_shelf(5000, 0.7f, treble_->getValue());
  lowCut_.set_lo_cut_1_order(2);

  // A new selection is taken before the levels are worked out, so a model never plays with the
  // levels of the one before it. A model the worker still holds is not prewarmed under it: the
  // switch then waits for the next pass.
  const int index = model_->getIndex();
  if (index != activeSlot_) {
    Model* next = index >= 0 ? models_[index].get() : nullptr;
    if (next == nullptr || hazard_.load(std::memory_order_seq_cst) != next) {
      if (next != nullptr) next->Prewarm();
      activeSlot_ = index;
      publish(next);
    }
  }

  float inAdj = 0.0f;
  float outExp = kLevelTargetDb * 0.05f;
  if (activeSlot_ != -1 && models_[activeSlot_] != nullptr) {
    inAdj = models_[activeSlot_]->GetRecommendedInputDBAdjustment();
    outExp = (models_[activeSlot_]->GetRecommendedOutputDBAdjustment() + kLevelTargetDb) * 0.05f;
  }
  inputGain_.store(std::pow(10.0f, (inAdj + gain_->getValue()) * 0.05f), std::memory_order_relaxed);
  const float curve = std::exp(kVolumeCurve * lvl_->getValue()) - 1.0f;
  const float outputGain = static_cast<float>(static_cast<double>(curve * std::pow(10.0f, outExp)) * kVolumeScale);
  outputGain_.store(outputGain, std::memory_order_relaxed);

  // Switched on, the model and the tone stack would start with what they heard when the player was
  // last on (a model remembers up to its whole receptive field): they start from silence instead.
  // While the player is off its worker sleeps, so they are this thread's to reset, once the worker
  // has finished its last block; a worker still busy with it gets one more pass.
  if (enabled && !compiledOn_) {
    if (busy_.load(std::memory_order_acquire) != 0)
      enabled = false;
    else
      restart(current_.load(std::memory_order_seq_cst));
  }
  compiledOn_ = enabled;
  enabled_.store(enabled ? 1 : 0, std::memory_order_release);
  return false;
}

bool NamPlayer::exec(void* self, float (*buf)[16]) {
  auto* player = static_cast<NamPlayer*>(self);
  const bool busy = player->busy_.load(std::memory_order_acquire) != 0;
  if (player->warmup_ < 2) {
    ++player->warmup_;
  } else if (busy) {
    // Printed by the compile thread: the audio thread never prints.
    player->overruns_.fetch_add(1, std::memory_order_relaxed);
    Debug::add_overrun_cnt_n(static_cast<unsigned>(player->instance_));
  }

  const bool enabled = player->enabled_.load(std::memory_order_acquire) != 0;
  if (enabled) {
    if (busy) {
      std::memset(buf[0], 0, kFrames * sizeof(float));
      std::memset(buf[1], 0, kFrames * sizeof(float));
      return false;
    }
    const float gain = player->inputGain_.load(std::memory_order_relaxed);
    for (int i = 0; i < kFrames; ++i) {
      const float out = player->output_[i];
      player->input_[i] = buf[0][i] * gain;
      buf[0][i] = out;
      buf[1][i] = out;
    }
  } else {
    if (player->duplicate_) std::memcpy(buf[1], buf[0], kFrames * sizeof(float));
    if (busy) return false;
    // Switched off, the worker would only copy the block across: done here, it needs no wake-up
    // (two per block cost more than the whole chain), and the first block after switching on
    // still plays what the worker would have left.
    const float gain = player->inputGain_.load(std::memory_order_relaxed);
    for (int i = 0; i < kFrames; ++i) player->input_[i] = player->output_[i] = buf[0][i] * gain;
    return false;
  }
  // The worker is idle: hand the block over and wake it.
  player->busy_.store(1, std::memory_order_seq_cst);
  player->wake_.store(1, std::memory_order_seq_cst);
  futexWakeOne(player->wake_);
  return false;
}

void NamPlayer::playerThread(NamPlayer* player) {
  enableFlushToZero();
  if (player->startHook_ != nullptr) player->startHook_();
  printf("I (%s): Thread started\n", TAG);
  const unsigned record = static_cast<unsigned>(player->instance_);
  float* in = player->input_;
  float* out = player->output_;
  for (;;) {
    while (player->wake_.exchange(0, std::memory_order_acquire) == 0) futexWait(player->wake_, 0);
    if (player->stop_.load(std::memory_order_acquire)) break;
    Debug::cycle_start_n(record);

    if (player->enabled_.load(std::memory_order_relaxed) == 0) {
      std::memcpy(out, in, kFrames * sizeof(float));
      Debug::cycle_measure_n(record);
      player->busy_.store(0, std::memory_order_release);
      continue;
    }

    Model* model;
    do {
      model = player->current_.load(std::memory_order_seq_cst);
      player->hazard_.store(model, std::memory_order_seq_cst);
    } while (model != player->current_.load(std::memory_order_seq_cst));
    if (player->restart_.exchange(false, std::memory_order_acquire)) player->restart(model);
    if (model != nullptr)
      model->Process(in, out, kFrames);
    else
      std::memcpy(out, in, kFrames * sizeof(float));

    // One bad sample would stay in the filters' state for good. A model that gives one has lost
    // its own state: it starts again from silence with the tone stack once this block is done,
    // after every block that gives one: restarted only once, while bad input still arrived, it
    // would be lost for good.
    bool finite = true;
    for (int i = 0; i < kFrames; ++i)
      if (!valid_float(out[i])) {
        out[i] = 0.0f;
        finite = false;
      }
    player->lowCut_.exec(out, out, kFrames);
    player->lowShelf_.exec(out, out, kFrames);
    player->midPeak_.exec(out, out, kFrames);
    player->trebleShelf_.exec(out, out, kFrames);
    const float volume = player->outputGain_.load(std::memory_order_relaxed);
    player->volumeGlide_.aim(&volume);
    // Another model plays at its own level from its first block: nothing of the one before rings
    // on under it.
    if (model != player->volumeModel_) player->volumeGlide_.settle();
    player->volumeModel_ = model;
    float gains[1][kFrames];
    player->volumeGlide_.next(gains);
    for (int i = 0; i < kFrames; ++i) out[i] *= gains[0][i];
    if (!finite && model != nullptr) {
      player->restart(model);
      player->modelFaults_.fetch_add(1, std::memory_order_relaxed);
    }
    player->hazard_.store(nullptr, std::memory_order_release);

    Debug::cycle_measure_n(record);
    player->busy_.store(0, std::memory_order_release);
  }
  player->exited_.store(true, std::memory_order_release);
}
