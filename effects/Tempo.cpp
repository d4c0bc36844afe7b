/*
 * Keeps the global tempo node, the named sources that effects may follow, and the "lock" selectors
 * that choose between them. Delay and modulation blocks resolve a selector's text with isLocked()
 * and getTempo(). manualTap() timestamps taps in a ring and, once enough are held, pushes the
 * measured tempo through setTempo() to the global node and every source. Its compile and exec do
 * nothing.
 */
#include "effects/Tempo.h"

#include <cstdio>
#include <cstring>

#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"
#include "porting/Clock.h"

namespace {
constexpr const char* kUnlocked = "Unlocked";
constexpr const char* kGlobal = "Global";
}  // namespace

Tempo::Tempo(Node* folder, NodePreset* preset)
    : AudioBlock("Tempo", folder, &Tempo::dsp, kFront),
      tempoNode_(new NodeFloat(folder, "tempo_bpm", "Global TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1)) {
  if (preset != nullptr) preset->addIgnoreNode(tempoNode_);
  Storage::addItem(tempoNode_);
}

void Tempo::addTempoSource(NodeFloat* node, const char* name) { sources_.emplace_back(node, name); }

NodeEnum* Tempo::createLinkNode(Node* parent) {
  if (parent == nullptr) return nullptr;
  // The options are "Unlocked", "Global", then the sources in the order they were added. A source
  // added later is missing from this node.
  std::vector<const char*> options{kUnlocked, kGlobal};
  for (const auto& source : sources_) options.push_back(source.second);
  auto* lock = new NodeEnum(parent, "lock", "Lock Options", options, kUnlocked);
  linkNodes_.push_back(lock);
  return lock;
}

NodeFloat* Tempo::findSource(const char* name) const {
  for (const auto& source : sources_)
    if (source.second != nullptr && std::strcmp(source.second, name) == 0) return source.first;
  return nullptr;
}

bool Tempo::isLocked(const char* name) const {
  if (name == nullptr) return false;
  // "Global" is checked first, so a source with that name is never reached.
  if (std::strcmp(name, kGlobal) == 0) return true;
  return findSource(name) != nullptr;
}

float Tempo::getTempo(const char* name) const {
  if (name == nullptr) return 0.0f;
  if (std::strcmp(name, kGlobal) == 0) return tempoNode_->getValue();
  NodeFloat* source = findSource(name);
  return source != nullptr ? source->getValue() : 0.0f;
}

void Tempo::setTempo(float bpm) {
  tempoNode_->setValue(bpm);
  for (const auto& source : sources_)
    if (source.first != nullptr) source.first->setValue(bpm);
}

void Tempo::manualTap() {
  // esp_timer_get_time() counts microseconds, hence the 60000000 (microseconds per minute) in the
  // tempo below.
  const int64_t now = esp_timer_get_time();
  if (!tapping_) {
    // A new sequence never averages over the taps of an old one.
    for (int64_t& stamp : stamps_) stamp = 0;
    tapCount_ = 0;
    ringIndex_ = 0;
    tapping_ = true;
    stamps_[0] = now;
    timeOut_ = kTapTimeOut;
    return;
  }
  // The first tap is always in slot 0. Each further tap takes the next slot and wraps after slot
  // 7.
  ringIndex_ = ringIndex_ + 1 == kTapSlots ? 0 : ringIndex_ + 1;
  stamps_[ringIndex_] = now;
  timeOut_ = kTapTimeOut;
  tapCount_ += 1;
  // tapCount_ counts the taps after the first, so 4 is the fifth tap.
  if (tapCount_ < 4) return;

  // The ring fills from slot 0 up, so the taps held are the first count + 1 slots (all of them
  // once it has wrapped); a clock reading of 0 is a tap like any other.
  const int held = tapCount_ + 1 < kTapSlots ? tapCount_ + 1 : kTapSlots;
  int64_t newest = stamps_[0];
  int64_t oldest = stamps_[0];
  for (int i = 1; i < held; ++i) {
    if (stamps_[i] > newest) newest = stamps_[i];
    if (stamps_[i] < oldest) oldest = stamps_[i];
  }
  // Taps within one clock tick span no time: no tempo rather than a division by zero.
  if (newest <= oldest) return;
  const float span = static_cast<float>(static_cast<uint64_t>(newest - oldest));
  // With five taps 0.5 s apart, span = 2000000 µs over 4 intervals, so 60000000 / 2000000 x 4 =
  // 120 BPM.
  const float bpm = 60000000.0f / span * static_cast<float>(held - 1);
  setTempo(bpm);
}

bool Tempo::manualStatus() const { return tapping_ && tapCount_ > 3; }

void Tempo::manualReset() {
  for (int64_t& stamp : stamps_) stamp = 0;
  tapping_ = false;
  ringIndex_ = 0;
  tapCount_ = 0;
}

std::string Tempo::toString() const {
  const float global = tempoNode_->getValue();
  float shown = global;
  // Lock nodes are visited in creation order. Texts that name neither "Global" nor a source, such
  // as "Unlocked", are skipped.
  for (NodeEnum* lock : linkNodes_) {
    const std::string text = lock->toString();
    float t;
    if (text == kGlobal) {
      t = global;
    } else if (NodeFloat* source = findSource(text.c_str())) {
      t = source->getValue();
    } else {
      continue;
    }
    if (t != 0.0f && t != global) {
      shown = t;
      break;
    }
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", static_cast<double>(shown));
  return text;
}

bool Tempo::compile() { return false; }

bool Tempo::exec(Tempo*, float (*)[16]) { return false; }

bool Tempo::dsp(void* self, float (*buffer)[16]) { return exec(static_cast<Tempo*>(self), buffer); }
