#include "effects/DynaComp.h"

#include <cmath>

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"
#include "nodes/NodePreset.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int kFrames = 16;

const char* const kModeDyn = "Dyn";
const char* const kModeStudio = "Studio";

// ln 9 / 48: 10 % to 90 % of a step in the set time (ms) at 48000 Hz.
constexpr float kTimeConstant = 0.04577551f;
// ln 10 / 20: decibels to a linear gain through exp.
constexpr float kNeperPerDb = 0.115129255f;
constexpr float kSensitivityScale = 1000.0f;
// The fixed pre-emphasis ahead of the "Dyn" detector: b0, b1, b2, a1, a2.
constexpr float kPreFilter[5] = {3.2045f, -5.78f, 2.5775f, -1.279f, 0.2797f};
// The tone shelf: +-7 dB at 3200 Hz around the middle of the "Tone" range.
constexpr float kToneFrequency = 3200.0f;
constexpr float kToneShelf = 0.7f;
constexpr float kToneDbPerPercent = 0.14f;
constexpr float kToneMiddle = 50.0f;
}  // namespace

DynaComp::DynaComp(Node* folder, NodePreset* preset)
    : AudioBlock("DynaComp", folder, &DynaComp::exec, kFront),
      preFilter_(new QuadBiquad()),
      // The Tone is turned while heard: a new shelf is handed over.
      tone_(new QuadBiquad(QuadBiquad::Change::kHandedOver)),
      work_(dsp::alignedFloats(kFrames)) {
  enable_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  sensitivity_ = new NodeFloat(folder, "sensitivity", "Sensitivity", 0, 1, 0.5f, "", 0.5f, false);
  threshold_ = new NodeFloat(folder, "threshold", "Threshold", -60, -10, -40, "dB", 0.5f, false, 1);
  ratio_ = new NodeFloat(folder, "ratio", "Ratio", 1, 12, 2, "", 0.5f, false, 2);
  makeup_ = new NodeFloat(folder, "makeup", "Makeup", 0, 20, 9, "dB", 0.5f, false, 1);
  attackTime_ = new NodeFloat(folder, "attack", "Attack", 5, 100, 10, "ms", 0.2f, false);
  releaseTime_ = new NodeFloat(folder, "release", "Release", 100, 2000, 400, "ms", 0.2f, false);
  toneNode_ = new NodeFloat(folder, "tn", "Tone", 0, 100, 50, "%", 0.5f, false, 0);
  knee_ = new NodeFloat(folder, "knee", "Knee", 1, 20, 1, "dB", 0.5f, false, 1);
  mode_ = new NodeEnum(folder, "md", "Mode", {kModeDyn, kModeStudio}, kModeDyn);
  status_ = new NodeFloat(folder, "_stat", "Status", 0, 1, 1, "", 0.5f, false);
  threshold_->setStyleVisible(false);
  ratio_->setStyleVisible(false);
  knee_->setStyleVisible(false);
  if (preset != nullptr) preset->addIgnoreNode(status_);
  threshold_->setLinkable(true);
  sensitivity_->setLinkable(true);
  makeup_->setLinkable(true);
  toneNode_->setLinkable(true);
  enable_->setOnChange(&AudioProcessor::debounce);
}

DynaComp::~DynaComp() {
  delete preFilter_;
  delete tone_;
  dsp::alignedDelete(work_);
}

void DynaComp::setExtOnOff(bool on) { extOnOff_.store(on, relaxed); }

bool DynaComp::compile() {
  const int enabled = enable_->isValue(NodeOnOff::ON) && extOnOff_.load(relaxed) ? 1 : 0;
  float status;
  if (mode_->isValue(kModeDyn)) {
    studio_.store(0, relaxed);
    threshold_->setStyleVisible(false);
    ratio_->setStyleVisible(false);
    knee_->setStyleVisible(false);
    toneNode_->setStyleVisible(true);
    sensitivity_->setStyleVisible(true);
    status = gain_.load(relaxed);
  } else {
    studio_.store(1, relaxed);
    threshold_->setStyleVisible(true);
    ratio_->setStyleVisible(true);
    knee_->setStyleVisible(true);
    toneNode_->setStyleVisible(false);
    sensitivity_->setStyleVisible(false);
    status = core_.getActualGain();
  }
  status_->setValue(status);

  const float sensitivity = sensitivity_->getValue() * kSensitivityScale;
  sensitivityGain_.store(sensitivity, relaxed);
  if (sensitivity != compiledSensitivity_) {
    compiledSensitivity_ = sensitivity;
    sensitivityChanged_.store(true, std::memory_order_release);
  }
  attack_.store(std::exp(-kTimeConstant / attackTime_->getValue()), relaxed);
  release_.store(std::exp(-kTimeConstant / releaseTime_->getValue()), relaxed);
  core_.load(threshold_->getValue(), ratio_->getValue(), attackTime_->getValue(), releaseTime_->getValue(),
             makeup_->getValue(), knee_->getValue());
  makeupGain_.store(std::exp(makeup_->getValue() * kNeperPerDb), relaxed);
  preFilter_->set_coeffs(kPreFilter[0], kPreFilter[1], kPreFilter[2], kPreFilter[3], kPreFilter[4]);
  tone_->set_hpf_shelf(kToneFrequency, kToneShelf, (toneNode_->getValue() - kToneMiddle) * kToneDbPerPercent);

  // Published after the sections, so a block switched on never runs sections not yet computed.
  enabled_.store(enabled, std::memory_order_release);
  return false;
}

void DynaComp::listen(float* w, bool apply, float fade) {
  float gain = gain_.load(relaxed);
  if (fade < 1.0f) {
    // A fade is the unit muting itself around a recompile (the chain's input is faded with it),
    // not the player playing softer: the detector holds, and the gain after the fade is the one
    // the playing level asks for.
    if (apply)
      for (int i = 0; i < kFrames; ++i) w[i] *= gain;
    return;
  }
  const float a = attack_.load(relaxed);
  const float r = release_.load(relaxed);
  const float target = sensitivityGain_.load(relaxed);
  sensitivityGlide_.aim(&target);
  float sensitivity[1][kFrames];
  sensitivityGlide_.next(sensitivity);
  float envelope = envelope_;
  float heard = heardLevel_;
  for (int i = 0; i < kFrames; ++i) {
    const float level = std::fabs(w[i]);
    heard = level > heard ? heard * a + level * (1.0f - a) : heard * r + level * (1.0f - r);
    // Feed-back: the detector hears the sample already compressed.
    const float y = gain * w[i];
    if (apply) w[i] = y;
    const float compressed = std::fabs(y);
    if (compressed > envelope)
      envelope = envelope * a + compressed * (1.0f - a);
    else
      envelope = envelope * r + compressed * (1.0f - r);
    gain = 1.0f / (envelope * sensitivity[0][i] + 1.0f);
  }
  envelope_ = envelope;
  gain_.store(gain, relaxed);
  heardLevel_ = heard;
}

void DynaComp::settle() {
  // Settled, the envelope is the heard level times the gain it sets, E = V / (E s + 1), the root
  // of s E^2 + E - V = 0, written so that it holds down to s = 0 without cancellation.
  const float s = sensitivityGain_.load(relaxed);
  const float v = heardLevel_;
  const float envelope = 2.0f * v / (1.0f + std::sqrt(1.0f + 4.0f * s * v));
  envelope_ = envelope;
  gain_.store(1.0f / (envelope * s + 1.0f), relaxed);
}

void DynaComp::followSensitivityChange(bool audible, float fade) {
  if (!sensitivityChanged_.load(relaxed)) return;
  // As the core does with a new curve: at once while not heard in full, at the detector's own
  // speed while heard in full.
  if (!audible || fade < 1.0f) {
    if (sensitivityChanged_.exchange(false, std::memory_order_acquire)) {
      settle();
      takeSensitivity();
    }
  } else {
    sensitivityChanged_.store(false, relaxed);
  }
}

void DynaComp::takeSensitivity() {
  const float sensitivity = sensitivityGain_.load(relaxed);
  sensitivityGlide_.take(&sensitivity);
}

void DynaComp::takeMakeup() {
  const float makeup = makeupGain_.load(relaxed);
  makeupGlide_.take(&makeup);
}

void DynaComp::followFadeStep(float fade) {
  if (fade == lastFade_) return;
  // The fade gain moves in steps of 3 dB a buffer, and the chain's input is faded with it: to the
  // pre-emphasis, which lifts the highs many times over, the edge of a step in the middle of a
  // waveform is a click, heard as a burst at the last step back to full volume, and as loud as the
  // waveform was high there. Scaled with the step, the sections answer as if they had heard the
  // input at the new level all along; the tone shelf hears the pre-emphasised signal, faded alike.
  if (lastFade_ > 0.0f) {
    const float step = fade / lastFade_;
    if (std::isfinite(step)) {
      preFilter_->scaleState(step);
      tone_->scaleState(step);
    }
  }
  lastFade_ = fade;
}

void DynaComp::clearState() {
  preFilter_->reset();
  tone_->reset();
  envelope_ = 0.0f;
  gain_.store(1.0f, relaxed);
  heardLevel_ = 0.0f;
  core_.reset();
  takeSensitivity();
  takeMakeup();
}

bool DynaComp::exec(void* self, float (*buf)[16]) {
  auto* comp = static_cast<DynaComp*>(self);
  const bool enabled = comp->enabled_.load(std::memory_order_acquire) != 0;
  const bool studio = comp->studio_.load(relaxed) != 0;
  const float fade = AudioProcessor::getDebounceVolume();
  float* x = buf[0];
  float* w = comp->work_;
  // Both detectors listen all the time, the one of the other mode and both while the block is
  // off: switched on, or switched to the other mode, the compressor applies at once the gain
  // the playing level asks for, instead of its rest gain with the full make-up on top.
  comp->followFadeStep(fade);
  comp->preFilter_->exec(x, w, kFrames);
  comp->followSensitivityChange(enabled && !studio, fade);
  comp->listen(w, enabled && !studio, fade);
  if (!(enabled && studio)) comp->core_.listen(x, kFrames);
  if (!(enabled && !studio)) comp->takeMakeup();
  if (!enabled) {
    comp->wasOn_ = false;
    return false;
  }
  // The tone shelf last ran when the block was last on: it starts from silence.
  if (!comp->wasOn_) comp->tone_->reset();
  comp->wasOn_ = true;
  if (!studio) {
    comp->tone_->exec(w, x, kFrames);
    const float makeup = comp->makeupGain_.load(relaxed);
    comp->makeupGlide_.aim(&makeup);
    float gains[1][kFrames];
    comp->makeupGlide_.next(gains);
    for (int i = 0; i < kFrames; ++i) x[i] *= gains[0][i] * fade;
  } else {
    comp->core_.exec(x, x, kFrames);
  }
  return false;
}
