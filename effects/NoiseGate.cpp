#include "effects/NoiseGate.h"

#include <cmath>
#include <cstdio>

#include "audio/AudioProcessor.h"
#include "dsp/AlignedNew.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "nodes/Storage.h"

namespace {
constexpr const char* TAG = "NoiseGate";
constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int kFrames = 16;
// ln 9 / 48: the gain covers 10 % to 90 % of its way in the set time at 48000 Hz.
constexpr float kTimeConstant = 0.04577551f;
// The gate counts as open above this gain.
constexpr float kOpenGain = 0.01f;
}  // namespace

NoiseGate::NoiseGate(Node* folder, int mask, int trigger, float* external, bool storage, bool makeEnable)
    : AudioBlock("NoiseGate", folder, &NoiseGate::exec, kFront),
      mask_(mask),
      source_(trigger == kTriggerChannel1   ? kSourceChannel1
              : trigger == kTriggerExternal ? kSourceExternal
                                            : kSourceChannel0),
      external_(external),
      scratch_(dsp::alignedFloats(kFrames)) {
  if (source_ == kSourceExternal && external == nullptr) {
    printf("ERROR (%s): Wrong EXT trigger\n", TAG);
    // There is nothing to read: the gate follows its own first channel instead.
    source_ = kSourceChannel0;
  }
  if (makeEnable) enable_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  threshold_ = new NodeFloat(folder, "threshold", "Threshold", -100, -20, -60, "dB", 0.5f, false);
  attackTime_ = new NodeFloat(folder, "attack", "Attack", 1, 200, 10, "ms", 0.1f, false);
  releaseTime_ = new NodeFloat(folder, "release", "Release", 20, 500, 50, "ms", 0.1f, false);
  hysteresis_ = new NodeFloat(folder, "hysteresis", "Hysteresis", 0, 20, 12, "dB", 0.5f, false);
  if (storage) {
    if (enable_ != nullptr) Storage::addItem(enable_);
    Storage::addItem(threshold_);
    Storage::addItem(attackTime_);
    Storage::addItem(releaseTime_);
    Storage::addItem(hysteresis_);
  } else {
    threshold_->setLinkable(true);
  }
  if (enable_ != nullptr) enable_->setOnChange(&AudioProcessor::debounce);
}

NoiseGate::NoiseGate(Node* folder, int mask, int trigger, float* external, bool storage)
    : NoiseGate(folder, mask, trigger, external, storage, true) {}

NoiseGate::NoiseGate(Node* folder, int mask, bool storage) : NoiseGate(folder, mask, 1, nullptr, storage, true) {}

NoiseGate::~NoiseGate() { dsp::alignedDelete(scratch_); }

bool NoiseGate::isEnabled() const { return enable_ == nullptr || enable_->isValue(NodeOnOff::ON); }

void NoiseGate::toggle() {
  if (enable_ == nullptr) return;
  enable_->setValue(enable_->isValue(NodeOnOff::ON) ? NodeOnOff::OFF : NodeOnOff::ON);
}

bool NoiseGate::triggerStatus() const { return gain_.load(relaxed) > kOpenGain; }

void NoiseGate::setExtOnOff(bool on) { extOnOff_.store(on, relaxed); }

bool NoiseGate::compile() {
  attack_.store(std::exp(-kTimeConstant / attackTime_->getValue()), relaxed);
  release_.store(std::exp(-kTimeConstant / releaseTime_->getValue()), relaxed);
  float open = 0.0f;
  float close = 0.0f;
  if ((enable_ == nullptr || enable_->isValue(NodeOnOff::ON)) && extOnOff_.load(relaxed)) {
    open = std::pow(10.0f, threshold_->getValue() * 0.05f);
    close = open * std::pow(10.0f, -0.05f * hysteresis_->getValue());
  }
  openThreshold_.store(open, relaxed);
  closeThreshold_.store(close, relaxed);
  return false;
}

void NoiseGate::clearState() {
  // Open: the signal is heard again at once, and the gate closes by its release if it should.
  envelope_ = 0.0f;
  gain_.store(1.0f, relaxed);
}

bool NoiseGate::exec(void* self, float (*buf)[16]) {
  auto* gate = static_cast<NoiseGate*>(self);
  const float* trigger = gate->source_ == kSourceExternal ? gate->external_
                         : gate->source_ == kSourceChannel1 ? buf[1]
                                                            : buf[0];
  float* scratch = gate->scratch_;
  // The trigger as it enters the block: the loop below rewrites the channels in place.
  for (int i = 0; i < kFrames; ++i) scratch[i] = std::fabs(trigger[i]);

  const float open = gate->openThreshold_.load(relaxed);
  const float close = gate->closeThreshold_.load(relaxed);
  const float attack = gate->attack_.load(relaxed);
  const float release = gate->release_.load(relaxed);
  const float fade = AudioProcessor::getDebounceVolume();
  const bool gate0 = (gate->mask_ & kChannel0) != 0;
  const bool gate1 = (gate->mask_ & kChannel1) != 0;
  float envelope = gate->envelope_;
  // Switched off (both thresholds 0) the gate is open, whatever gain it held: held through exact
  // digital silence, a gain left below 1 (the closed gate it starts as, or one that was shutting)
  // would fade the next note in. The envelope follows on, so a gate switched on again starts open
  // with its level current and closes by its release if it should.
  float gain = open > 0.0f ? gate->gain_.load(relaxed) : 1.0f;
  for (int i = 0; i < kFrames; ++i) {
    envelope = std::fma(envelope, 0.9f, 0.1f * scratch[i]);
    if (envelope > open)
      gain = (gain - 1.0f) * attack + 1.0f;
    else if (envelope < close)
      gain = gain * release;
    if (gate0) buf[0][i] = buf[0][i] * gain * fade;
    if (gate1) buf[1][i] = buf[1][i] * gain * fade;
  }
  gate->envelope_ = envelope;
  gate->gain_.store(gain, relaxed);
  return false;
}
