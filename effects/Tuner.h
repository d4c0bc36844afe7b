#pragma once
// Chromatic tuner. While "Enable" is "ON" the audio side filters input 1 into a capture ring, mutes
// the output and ends the chain; the compile side measures the period by autocorrelation (computed
// with FFTs), smooths it and derives note, octave and cents against the "ref" pitch of A4. While
// on, compile() ends the compile pass.
//
// Threads: exec (audio) writes the ring, its write index and the peak; compile reads them without
// a lock (every shared word is atomic; a window may straddle a block being written, which the
// slack of the ring keeps away from the samples read). The tuner screen reads the results below on
// its own thread, each one atomic word.
#include <atomic>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"
#include "dsp/QuadBiquad.h"

class Node;
class NodeEnum;
class NodeFloat;
class NodeItem;
class NodeOnOff;

// Cents of f against ref (1200 / ln 2 x ln(f / ref)), folded into -600..600 by whole octaves.
float getCentsErrorNormalized(float f, float ref);

class Tuner final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(Tuner)

  static constexpr int kRing = 4608;
  static constexpr int kWindow = 4096;
  static constexpr int kHalf = 2048;
  static constexpr int kMinLag = 34;

  // Registers "Tuner" at the front of the ring and creates the nodes under `folder`. Only the
  // tuner screen reads `alwaysShown`.
  Tuner(Node* folder, bool alwaysShown);
  ~Tuner();

  // True while on: ends the compile pass.
  bool compile() override;
  // True while on: mutes the buffer and ends the chain.
  static bool exec(void* self, float (*buf)[16]);

  // Note, octave and cents of the smoothed lag (compile calls it).
  void tunerGetRef();
  // Turns on the eight hum notches in exec.
  void activateDeepNotches() { deepNotches_.store(1, std::memory_order_relaxed); }

  NodeOnOff* getOnOff() const { return onOff_; }
  // What the screens show.
  NodeEnum* getRefNode() const { return ref_; }
  NodeFloat* getFreqNode() const { return freq_; }
  NodeFloat* getLevelNode() const { return lvl_; }
  bool isAlwaysShown() const { return alwaysShown_; }
  bool isOn() const { return on_.load(std::memory_order_relaxed); }
  // Period in samples, 0 = no pitch.
  float getSmoothedLag() const { return smoothedLag_.load(std::memory_order_relaxed); }
  float getPeak() const { return peak_.load(std::memory_order_relaxed); }
  // 0 = C, 1 = C sharp ... 9 = A ... 11 = B.
  int getNote() const { return note_.load(std::memory_order_relaxed); }
  int getOctave() const { return octave_.load(std::memory_order_relaxed); }
  float getCents() const { return cents_.load(std::memory_order_relaxed); }

 private:
  // The pitch measured in the current window: the refined lag, 0 when none.
  float measure();
  // The period near the correlation's peak lag p, to a fraction of a sample; 0 when none.
  float refinePeriod(int p) const;
  void noPitch();

  NodeOnOff* onOff_;
  NodeItem* module_;
  NodeFloat* freq_;
  NodeFloat* lvl_;
  NodeEnum* ref_;

  const bool alwaysShown_;
  std::atomic<bool> on_{false};
  std::atomic<int> deepNotches_{0};
  QuadBiquad highPass_;
  QuadBiquad notches_[8];  // 50, 100, 150, 200 Hz, then 60, 120, 180, 240 Hz

  // Audio side.
  float* ring_;
  std::atomic<int> writeIndex_{0};
  std::atomic<float> peak_{0.0f};

  // Compile side: the analysis arrays (complex ones interleaved).
  float* window_;
  float* padded_;
  float* spectrumX_;
  float* spectrumY_;
  float* correlation_;
  float* r_;
  float previousLag_ = 0.0f;

  // Results for the screens.
  std::atomic<float> smoothedLag_{0.0f};
  std::atomic<int> note_{0};
  std::atomic<int> octave_{0};
  std::atomic<float> cents_{0.0f};
};
