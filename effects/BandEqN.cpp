/*
 * Builds an N-band peaking equalizer's node folder and its sections. Each compile() designs every
 * section from its band's gain node and Q, scaling only band 0 of each channel by the level. exec
 * runs channel 0's sections in band order, then the right channel's. Sections are stored channel 0
 * first: index i is band i and bandCount_ + i is its twin. enabled_ is stored last in compile()
 * and read with acquire in exec, so exec runs only sections that were already designed.
 */
#include "effects/BandEqN.h"

#include <cmath>
#include <cstdio>

#include "dsp/QuadBiquad.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
// Never in the ring: the owner runs and compiles it.
constexpr int kOwnedPosition = 2;
}  // namespace

BandEqN::BandEqN(Node* parent, std::vector<float> frequencies, std::vector<float> qFactors, bool stereo)
    : AudioBlock("BandEqN", parent, &BandEqN::exec, kOwnedPosition),
      frequencies_(std::move(frequencies)),
      qFactors_(std::move(qFactors)),
      sectionCount_(static_cast<int>(frequencies_.size()) * (stereo ? 2 : 1)),
      bandCount_(static_cast<int>(frequencies_.size())),
      stereo_(stereo) {
  folder_ = new NodeItem(parent, "eq_nbands", "Equalizer", "eq_nbands", "module");
  // sectionCount_ is bands times channels: 5 bands in stereo make 10 sections.
  sections_ = std::make_unique<QuadBiquad*[]>(sectionCount_);
  // Gains are turned while heard: new ones are handed over.
  for (int i = 0; i < sectionCount_; ++i) sections_[i] = new QuadBiquad(QuadBiquad::Change::kHandedOver);
  // One kTextSize-byte slot per band in each array: band 3's key and label start at byte 30.
  bandKeys_ = std::make_unique<char[]>(static_cast<size_t>(bandCount_) * kTextSize);
  bandLabels_ = std::make_unique<char[]>(static_cast<size_t>(bandCount_) * kTextSize);
  bandNodes_ = std::make_unique<NodeFloat*[]>(bandCount_);
  for (int i = 0; i < bandCount_; ++i) {
    char* key = &bandKeys_[static_cast<size_t>(i) * kTextSize];
    char* label = &bandLabels_[static_cast<size_t>(i) * kTextSize];
    // "band_" and four digits fill the ten bytes; no equalizer comes near 10000 bands.
    snprintf(key, kTextSize, "band_%d", i % 10000);
    const float f = frequencies_[i];
    // 250 Hz is labelled "250", 2500 Hz "2.50k".
    if (f < 1000.0f)
      snprintf(label, kTextSize, "%d", static_cast<int>(f));
    else
      snprintf(label, kTextSize, "%.2fk", static_cast<double>(f) / 1000.0);
    bandNodes_[i] = new NodeFloat(folder_, key, label, -12, 12, 0, "dB", 0.5f, false);
  }
  level_ = new NodeFloat(folder_, "level", "Level", -12, 12, 0, "dB", 0.5f, false);
}

BandEqN::~BandEqN() {
  for (int i = 0; i < sectionCount_; ++i) delete sections_[i];
}

void BandEqN::setExtOnOff(bool on) { extOnOff_.store(on, relaxed); }

float BandEqN::getQFactor(int band) const {
  // A Q vector sized unlike the frequencies is ignored as a whole, not matched by index.
  if (band < 0 || qFactors_.size() != frequencies_.size() || band >= static_cast<int>(qFactors_.size()))
    return kFallbackQ;
  return qFactors_[band];
}

bool BandEqN::compile() {
  const int enabled = extOnOff_.load(relaxed) ? 1 : 0;
  // 10^(level/20), the level's twentieth taken in double precision.
  const float level = static_cast<float>(static_cast<double>(level_->getValue()) * 0.05);
  // 2.3025851 is ln 10, so this is 10^(level/20): -6 dB gives about 0.501.
  const float gain = std::exp(level * 2.3025851f);
  levelGain_.store(gain, relaxed);
  for (int i = 0; i < bandCount_; ++i) {
    const float q = getQFactor(i);
    // The level multiplies only band 0; the stereo twin gets the same scale, so each channel
    // carries it once.
    const float scale = i == 0 ? gain : 1.0f;
    const float db = bandNodes_[i]->getValue();
    sections_[i]->set_peaking(frequencies_[i], q, db, scale);
    if (stereo_) sections_[bandCount_ + i]->set_peaking(frequencies_[i], q, db, scale);
  }
  // Published after the sections, so a block switched on never runs sections not yet computed.
  enabled_.store(enabled, std::memory_order_release);
  return false;
}

void BandEqN::clearState() {
  // Resets both channels' sections.
  for (int i = 0; i < sectionCount_; ++i) sections_[i]->reset();
}

bool BandEqN::exec(void* self, float (*buf)[16]) {
  auto* eq = static_cast<BandEqN*>(self);
  if (eq->enabled_.load(std::memory_order_acquire) == 0) return false;
  // In place, in series, over the 16 frames of a buffer.
  for (int i = 0; i < eq->bandCount_; ++i) eq->sections_[i]->exec(buf[0], buf[0], 16);
  if (eq->stereo_)
    for (int i = eq->bandCount_; i < eq->sectionCount_; ++i) eq->sections_[i]->exec(buf[1], buf[1], 16);
  return false;
}
