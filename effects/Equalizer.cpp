/*
 * Equalizer block with a low cut and a high cut on both channels, followed by an eight-band
 * BandEqN. Each cut is up to two biquad stages per channel. compile() reads the nodes, designs the
 * cut stages through setCut, and hands the combined on/off state to the bands before compiling
 * them. It then publishes the enabled flag with release ordering. exec() acquires that flag,
 * clears all sections when the block switches on, and runs each channel through both low-cut
 * stages, then both high-cut stages, then the bands.
 */
#include "effects/Equalizer.h"

#include "audio/AudioProcessor.h"
#include "dsp/QuadBiquad.h"
#include "effects/BandEqN.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeOnOff.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;

const char* const kSlopeOff = "OFF";
const char* const kSlope6 = "6dB/oct";
const char* const kSlope12 = "12dB/oct";
const char* const kSlope24 = "24dB/oct";

// Butterworth-like Q of a single second-order cut, and of the two stages of a fourth-order one.
constexpr float kQ12 = 0.71f;
// These two Qs are used only by the 24 dB/oct slope, the first on stage 1 and the second on stage
// 2.
constexpr float kQ24First = 0.54f;
constexpr float kQ24Second = 1.31f;

// b0 = 1 with every other coefficient 0 makes the output equal the input, so an unused stage
// passes the signal through.
void identity(QuadBiquad* s) { s->set_coeffs(1, 0, 0, 0, 0); }

// One cut (low or high) on both channels: sections[0], [1] are channel 0's stages, [2], [3]
// channel 1's.
template <typename FirstOrder, typename SecondOrder>
void setCut(QuadBiquad* const* sections, const NodeEnum* slope, FirstOrder firstOrder,
            SecondOrder secondOrder) {
  for (int ch = 0; ch < 2; ++ch) {
    QuadBiquad* stage1 = sections[ch * 2];
    QuadBiquad* stage2 = sections[ch * 2 + 1];
    // Any slope text other than the first three falls to the 24 dB/oct branch.
    if (slope->isValue(kSlopeOff)) {
      identity(stage1);
      identity(stage2);
    } else if (slope->isValue(kSlope6)) {
      firstOrder(stage1);
      identity(stage2);
    } else if (slope->isValue(kSlope12)) {
      // At 12 dB/oct a single second-order stage does the cut, so stage 2 passes through.
      secondOrder(stage1, kQ12);
      identity(stage2);
    } else {
      secondOrder(stage1, kQ24First);
      secondOrder(stage2, kQ24Second);
    }
  }
}
}  // namespace

Equalizer::Equalizer(Node* folder) : AudioBlock("Equalizer", folder, &Equalizer::exec, kBack) {
  // Cut frequencies and slopes are turned while heard: new ones are handed over.
  for (auto& s : loCut_) s = new QuadBiquad(QuadBiquad::Change::kHandedOver);
  for (auto& s : hiCut_) s = new QuadBiquad(QuadBiquad::Change::kHandedOver);
  enable_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  loCutFrequency_ = new NodeFloat(folder, "lo_cut", "Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0);
  loSlope_ = new NodeEnum(folder, "lo_slope", "Lo Slope", {kSlopeOff, kSlope6, kSlope12, kSlope24}, kSlopeOff);
  hiCutFrequency_ = new NodeFloat(folder, "hi_cut", "Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0);
  hiSlope_ = new NodeEnum(folder, "hi_slope", "Hi Slope", {kSlopeOff, kSlope6, kSlope12, kSlope24}, kSlopeOff);
  // Eight bands an octave apart, from 100 Hz up to 12800 Hz, each with Q 1.41.
  bands_ = new BandEqN(folder, {100, 200, 400, 800, 1600, 3200, 6400, 12800},
                       {1.41f, 1.41f, 1.41f, 1.41f, 1.41f, 1.41f, 1.41f, 1.41f}, true);
  enable_->setOnChange(&AudioProcessor::debounce);
  loCutFrequency_->setLinkable(true);
  hiCutFrequency_->setLinkable(true);
}

Equalizer::~Equalizer() {
  delete bands_;
  for (auto* s : loCut_) delete s;
  for (auto* s : hiCut_) delete s;
}

void Equalizer::setExtOnOff(bool on) { extOnOff_.store(on, relaxed); }

bool Equalizer::compile() {
  // The block is on only when "Enable" is ON and the external switch, last stored by setExtOnOff,
  // is also on.
  const int enabled = enable_->isValue(NodeOnOff::ON) && extOnOff_.load(relaxed) ? 1 : 0;
  // The bands take the same combined state as their external switch.
  bands_->setExtOnOff(enabled != 0);
  bands_->compile();

  const float lo = loCutFrequency_->getValue();
  setCut(
      loCut_, loSlope_, [lo](QuadBiquad* s) { s->set_lo_cut_1_order(lo); },
      [lo](QuadBiquad* s, float q) { s->set_hpf_2_order(lo, q); });
  const float hi = hiCutFrequency_->getValue();
  setCut(
      hiCut_, hiSlope_, [hi](QuadBiquad* s) { s->set_hi_cut_1_order(hi); },
      [hi](QuadBiquad* s, float q) { s->set_lpf_2_order(hi, q); });

  // Published after the sections, so a block switched on never runs sections not yet computed.
  enabled_.store(enabled, std::memory_order_release);
  return false;
}

void Equalizer::clearState() {
  for (QuadBiquad* s : loCut_) s->reset();
  for (QuadBiquad* s : hiCut_) s->reset();
  bands_->clearState();
}

bool Equalizer::exec(void* self, float (*buf)[16]) {
  auto* eq = static_cast<Equalizer*>(self);
  // While the block is off the buffer passes untouched, and clearing wasOn_ makes the next
  // switch-on reset the sections.
  if (eq->enabled_.load(std::memory_order_acquire) == 0) {
    eq->wasOn_ = false;
    return false;
  }
  // The sections last ran when the block was last on: switched on, it starts from silence.
  if (!eq->wasOn_) eq->clearState();
  eq->wasOn_ = true;
  for (int ch = 0; ch < 2; ++ch) {
    float* x = buf[ch];
    // Channel ch uses sections ch*2 and ch*2+1, matching the layout that setCut fills.
    eq->loCut_[ch * 2]->exec(x, x, 16);
    eq->loCut_[ch * 2 + 1]->exec(x, x, 16);
    eq->hiCut_[ch * 2]->exec(x, x, 16);
    eq->hiCut_[ch * 2 + 1]->exec(x, x, 16);
  }
  BandEqN::exec(eq->bands_, buf);
  return false;
}
