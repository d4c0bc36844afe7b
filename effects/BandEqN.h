#pragma once
// A general N-band peaking equalizer: one peaking section per band, per channel when stereo, with
// the overall level folded into the numerator of each channel's first band, so there is no
// separate gain stage. It is a block only so that its owner compiles and runs it from its own
// compile() and DSP function: it is built at position 2 and never joins the processor's ring.
#include <atomic>
#include <memory>
#include <vector>

#include "audio/AudioBlock.h"
#include "dsp/AlignedNew.h"

class Node;
class NodeFloat;
class NodeItem;
class QuadBiquad;

class BandEqN final : public AudioBlock {
 public:
  PEDALYARD_ALIGNED_NEW(BandEqN)

  // Q of a band the Q vector does not cover (or every band when the vectors differ in size).
  static constexpr float kFallbackQ = 1.4f;
  // Bytes of each band's key and label text.
  static constexpr int kTextSize = 10;

  // Creates the "eq_nbands" folder under `parent` with one gain node per frequency ("band_0"...,
  // labelled with the frequency) and "level". Sections start silent until the first compile().
  BandEqN(Node* parent, std::vector<float> frequencies, std::vector<float> qFactors, bool stereo);
  ~BandEqN();

  // Takes the external switch, the level and the band gains into the sections (compile thread).
  // Always false.
  bool compile() override;
  // Runs the bands in place on channel 0, and on channel 1 when stereo; nothing while disabled.
  // Always false.
  static bool exec(void* self, float (*buf)[16]);
  // Every section back to silence (audio thread).
  void clearState() override;
  // The owner's switch; in effect from the next compile().
  void setExtOnOff(bool on);
  // The band's Q: kFallbackQ for an index the Q vector does not cover or when the two vectors
  // differ in size.
  float getQFactor(int band) const;

  // For tests and benchmarks.
  int getBandCount() const { return bandCount_; }
  int getSectionCount() const { return sectionCount_; }
  const QuadBiquad* getSection(int i) const { return sections_[i]; }
  float getLevelGain() const { return levelGain_.load(std::memory_order_relaxed); }
  bool isEnabled() const { return enabled_.load(std::memory_order_relaxed) != 0; }
  NodeItem* getFolder() const { return folder_; }
  NodeFloat* getBandNode(int band) const { return bandNodes_[band]; }
  NodeFloat* getLevelNode() const { return level_; }

 private:
  std::atomic<int> enabled_{0};
  std::atomic<bool> extOnOff_{true};
  const std::vector<float> frequencies_;
  const std::vector<float> qFactors_;
  std::unique_ptr<QuadBiquad*[]> sections_;
  const int sectionCount_;
  const int bandCount_;
  const bool stereo_;
  std::atomic<float> levelGain_{0.0f};
  // Keys and labels the band nodes point at; they live as long as the nodes.
  std::unique_ptr<char[]> bandKeys_;
  std::unique_ptr<char[]> bandLabels_;
  std::unique_ptr<NodeFloat*[]> bandNodes_;
  NodeItem* folder_;
  NodeFloat* level_;
};
