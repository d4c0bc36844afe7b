#pragma once
// The equalizer block after the cabinet: a low cut and a high cut, each off or of 6, 12 or
// 24 dB/octave, then an eight-band graphic equalizer an octave apart (100 Hz to 12.8 kHz) with an
// overall level. Registered at the back of the ring; it runs its band equalizer itself.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"

class BandEqN;
class Node;
class NodeEnum;
class NodeFloat;
class NodeOnOff;
class QuadBiquad;

class Equalizer final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Equalizer)

  // Creates the nodes under `folder` ("on_off", "lo_cut", "lo_slope", "hi_cut", "hi_slope" and the
  // band equalizer's "eq_nbands") and joins the back of the ring as "Equalizer".
  explicit Equalizer(Node* folder);
  ~Equalizer();

  // Takes the switch, the cut settings and the band equalizer into the sections (compile thread).
  // Always false.
  bool compile() override;
  // Low cut then high cut on each channel, then the bands; the buffer is untouched while off.
  // Always false.
  static bool exec(void* self, float (*buf)[16]);
  // Cut sections and bands back to silence (audio thread).
  void clearState() override;
  // The "Enable" node (MIDI switching).
  NodeOnOff* getOnOff() const { return enable_; }
  // The external switch, combined with "Enable" at the next compile(); on after construction.
  void setExtOnOff(bool on);

  // For tests and benchmarks: the band equalizer, and the cut sections by channel and stage
  // (0 or 1).
  BandEqN* getBandEq() const { return bands_; }
  const QuadBiquad* getLoCut(int channel, int stage) const { return loCut_[channel * 2 + stage]; }
  const QuadBiquad* getHiCut(int channel, int stage) const { return hiCut_[channel * 2 + stage]; }
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed) != 0; }

 private:
  std::atomic<int> enabled_{0};
  std::atomic<bool> extOnOff_{true};
  NodeOnOff* enable_;
  BandEqN* bands_;
  NodeFloat* loCutFrequency_;
  NodeFloat* hiCutFrequency_;
  NodeEnum* loSlope_;
  NodeEnum* hiSlope_;
  // Stage 1 and stage 2 of channel 0, then of channel 1.
  QuadBiquad* loCut_[4];
  QuadBiquad* hiCut_[4];
};
