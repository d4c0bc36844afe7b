#include "effects/Expr.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "porting/Clock.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
constexpr int kFrames = 16;
constexpr float kPi = 3.14159265358979f;
constexpr float kFs = 48000.0f;

const char* const kModeCry = "Cry";
const char* const kModeVintage = "Vintage";
const char* const kOffDisabled = "Disabled";
const char* const kOff95 = "95%";
const char* const kOff90 = "90%";

// The volume law: 0 at 0 %, 1 at 100 % (e^3.469202 - 1 = 1 / 0.032142857).
constexpr float kVolumeCurve = 0.03469202f;
constexpr float kVolumeNorm = 0.032142857f;
}  // namespace

Expr::Expr(Node* folder) : AudioBlock("Expr", folder, &Expr::exec, kFront) {
  sections_[0] = new QuadBiquad();
  sections_[1] = new QuadBiquad();
  enable_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  volumeFolder_ = new NodeItem(folder, "vfold", "Volume", "", "vfolder");
  volumeEnable_ = new NodeOnOff(volumeFolder_, "Enable", NodeOnOff::OFF);
  volume_ = new NodeFloat(volumeFolder_, "vol", "Volume", 0, 100, 50, "%", 0.5f, false, 0);
  boost_ = new NodeFloat(volumeFolder_, "boost", "Boost", 0, 12, 0, "dB", 0.5f, false, 1);
  wahFolder_ = new NodeItem(folder, "wfolder", "Wah", "", "vfolder");
  wahEnable_ = new NodeOnOff(wahFolder_, "Enable", NodeOnOff::OFF);
  mode_ = new NodeEnum(wahFolder_, "mode", "Mode", {kModeCry, kModeVintage}, kModeCry);
  pedal_ = new NodeFloat(wahFolder_, "pos", "Position", 0, 100, 50, "%", 0.5f, false, 0);
  emphasis_ = new NodeFloat(wahFolder_, "int", "Emphasis", 0, 100, 50, "%", 0.5f, false, 0);
  loSweep_ = new NodeFloat(wahFolder_, "lo_sw", "Lo-Sweep", 200, 800, 450, "Hz", 0.2f, false, 0);
  hiSweep_ = new NodeFloat(wahFolder_, "hi_sw", "Hi-Sweep", 1000, 4000, 2200, "Hz", 0.2f, false, 0);
  offValue_ = new NodeEnum(wahFolder_, "off_val", "Off Value", {kOffDisabled, kOff95, kOff90}, kOffDisabled);
  work_ = dsp::alignedFloats(kFrames);
  volume_->setLinkable(true);
  boost_->setLinkable(true);
  pedal_->setLinkable(true);
  enable_->setOnChange(&AudioProcessor::debounce);
}

Expr::~Expr() {
  delete sections_[0];
  delete sections_[1];
  dsp::alignedDelete(work_);
}

void Expr::setExtOnOff(bool on) { extOnOff_.store(on, relaxed); }

bool Expr::compile() {
  enabled_.store(enable_->isValue(NodeOnOff::ON) && extOnOff_.load(relaxed) ? 1 : 0, relaxed);

  float p = pedal_->getValue() * 0.01f;
  const float e = emphasis_->getValue() * 0.01f;
  const int64_t now = esp_timer_get_time();
  const float dt = static_cast<float>(now - lastCompile_);
  lastCompile_ = now;

  // Near the toe the sweep has already reached its top and the wah fades into the direct signal.
  float dry = 0.0f;
  if (offValue_->isValue(kOff95)) {
    dry = std::clamp((p - 0.95f) * 40.0f, 0.0f, 1.0f);
    p = p * 1.0526316f;
  } else if (offValue_->isValue(kOff90)) {
    dry = std::clamp((p - 0.9f) * 20.0f, 0.0f, 1.0f);
    p = p * 1.1111112f;
  }
  float wet = 1.0f - dry;
  p = std::min(p, 1.0f);
  if (!wahEnable_->isValue(NodeOnOff::ON)) {
    dry = 1.0f;
    wet = 0.0f;
  }

  float v = 1.0f;
  if (volumeEnable_->isValue(NodeOnOff::ON))
    v = (std::exp(volume_->getValue() * kVolumeCurve) - 1.0f) * std::pow(10.0f, boost_->getValue() * 0.05f) *
        kVolumeNorm;

  const float maxStep = std::max(dt, 0.0f) * kSlewPerUs;
  position_ = std::clamp(position_ + std::clamp(p - position_, -maxStep, maxStep), 0.0f, 1.0f);
  const float pos = position_;
  const float f = loSweep_->getValue() * std::pow(hiSweep_->getValue() / loSweep_->getValue(), pos);

  float b0, b1, b2, a1, a2;
  if (mode_->isValue(kModeCry)) {
    const float e2 = e + 0.5f;
    const float q = e2 * std::exp2((1.0f - pos) * 2.0f + 1.0f);
    const float r = 1.0f - kPi * (f / kFs) / q;
    const float c = std::cos(2.0f * kPi * f / kFs);
    const float G = wet * std::exp2(2.0f * pos) * 0.1f * e2;
    b0 = (G + dry) * v;
    b1 = -G * v;
    b2 = 0.0f;
    a1 = wet * (-2.0f * r * c);
    a2 = wet * (r * r);
  } else {
    const float Q = e * 4.0f + 2.0f;
    const float w = 2.0f * kPi * f / kFs;
    const float alpha = std::sin(w) * 0.5f / Q;
    const float k = 1.0f / (1.0f + alpha);
    const float cw = std::cos(w);
    const float h = (1.0f - cw) * wet;
    b0 = (h * 0.5f * k + dry) * v;
    b1 = h * k * v;
    b2 = h * 0.5f * k * v;
    a1 = k * cw * wet * -2.0f;
    a2 = (1.0f - alpha) * k * wet;
  }

  // Only the section whose weight is 0 is written, and only while no cross-fade runs; the new set
  // waits for a later pass otherwise. The direction is published after the set, so the audio
  // thread never fades toward a section before its coefficients are in. A set the section playing
  // alone already has starts no fade: between two equal sections the blend would only round, and
  // with the volume pedal and the wah off the block passes its input exactly.
  const float x = blend_.load(std::memory_order_acquire);
  const int alone = direction_.load(std::memory_order_relaxed);
  const float set[5] = {b0, b1, b2, a1, a2};
  if (x == static_cast<float>(alone) && std::equal(set, set + 5, sections_[alone]->coefficients())) return false;
  if (x == 1.0f) {
    sections_[0]->set_coeffs(b0, b1, b2, a1, a2);
    direction_.store(0, std::memory_order_release);
  } else if (x == 0.0f) {
    sections_[1]->set_coeffs(b0, b1, b2, a1, a2);
    direction_.store(1, std::memory_order_release);
  }
  return false;
}

void Expr::clearState() {
  sections_[0]->reset();
  sections_[1]->reset();
}

bool Expr::exec(void* self, float (*buf)[16]) {
  auto* expr = static_cast<Expr*>(self);
  if (expr->enabled_.load(relaxed) == 0) {
    expr->wasOn_ = false;
    return false;
  }
  // The sections last ran when the block was last on: switched on, it starts from silence.
  if (!expr->wasOn_) expr->clearState();
  expr->wasOn_ = true;
  const int direction = expr->direction_.load(std::memory_order_acquire);
  float* x = buf[0];
  float* w = expr->work_;
  expr->sections_[0]->exec(x, w, kFrames);
  expr->sections_[1]->exec(x, x, kFrames);
  const float blend = expr->blend_.load(relaxed);
  for (int i = 0; i < kFrames; ++i) x[i] = (1.0f - blend) * w[i] + blend * x[i];
  const float next = direction == 1 ? blend + kBlendStep : blend - kBlendStep;
  expr->blend_.store(std::clamp(next, 0.0f, 1.0f), std::memory_order_release);
  return false;
}
