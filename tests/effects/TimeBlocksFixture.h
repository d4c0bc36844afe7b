#pragma once
// What the tempo, modulation, delay and reverb tests share: the application's folders for these
// blocks (built as the application object builds them, with the tempo object and its "Preset"
// source in the output folder), signals, a runner for one block's DSP function, and the fade
// runner that plays a signal through the processor while a preset-change fade runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioBlock.h"
#include "audio/AudioProcessor.h"
#include "audio/Codec.h"
#include "audio/CodecBlock.h"
#include "audio/OfflineRunner.h"
#include "audio/SimulatedCodec.h"
#include "effects/Tempo.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeOnOff.h"
#include "nodes/System.h"
#include "tests/audio/AudioFixture.h"

namespace time_blocks {

// Two channels of samples; lengths are whole buffers of 16 frames.
struct Stereo {
  std::vector<float> l, r;
  explicit Stereo(size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
  size_t size() const { return l.size(); }
};

inline Stereo impulse(size_t n, size_t at, float left, float right) {
  Stereo s(n);
  s.l[at] = left;
  s.r[at] = right;
  return s;
}

inline Stereo constant(size_t n, float value) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) s.l[i] = s.r[i] = value;
  return s;
}

inline Stereo sine(size_t n, double hz, float amplitude) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i)
    s.l[i] = s.r[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(i) / 48000.0));
  return s;
}

inline Stereo noise(size_t n, unsigned seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(-amplitude, amplitude);
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    s.l[i] = uni(rng);
    s.r[i] = uni(rng);
  }
  return s;
}

// Runs `in` through a block's DSP function 16 frames at a time.
template <class Block>
Stereo process(Block* block, const Stereo& in) {
  Stereo out(in.size());
  float buffer[2][16];
  for (size_t at = 0; at + 16 <= in.size(); at += 16) {
    for (int k = 0; k < 16; ++k) {
      buffer[0][k] = in.l[at + k];
      buffer[1][k] = in.r[at + k];
    }
    EXPECT_FALSE(Block::exec(block, buffer));
    for (int k = 0; k < 16; ++k) {
      out.l[at + k] = buffer[0][k];
      out.r[at + k] = buffer[1][k];
    }
  }
  return out;
}

// Index of the largest magnitude in [from, to).
inline size_t peakAt(const std::vector<float>& x, size_t from, size_t to) {
  size_t best = from;
  for (size_t i = from; i < to && i < x.size(); ++i)
    if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
  return best;
}

inline double energy(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

// A front block for the fade runs: records the fade gain of every buffer and, when given gains,
// scales the buffer by them first (the input as a faded block input would see it).
class FadeProbe : public AudioBlock {
 public:
  explicit FadeProbe(std::vector<float> scale = {})
      : AudioBlock("probe", nullptr, &FadeProbe::exec, kFront), scale_(std::move(scale)) {}
  bool compile() override { return false; }
  static bool exec(void* self, float (*buffer)[16]) {
    auto* probe = static_cast<FadeProbe*>(self);
    const size_t b = probe->gains.size();
    probe->gains.push_back(AudioProcessor::getDebounceVolume());
    if (b < probe->scale_.size())
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 16; ++k) buffer[c][k] *= probe->scale_[b];
    return false;
  }
  std::vector<float> gains;

 private:
  std::vector<float> scale_;
};

}  // namespace time_blocks

class TimeBlocksFixture : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    app = System::appNode();
    // The folders of these blocks and the output folder, as the application makes them.
    modPre = chainFolder("mod_pre", "Mod", 0x7777FF);
    mod = chainFolder("mod", "Mod", 0x00FFFF);
    delay = chainFolder("delay", "Delay", 0x00FF00);
    reverb = chainFolder("reverb", "Rev", 0xFF00FF);
    output = new NodeItem(app, "output", "Master", "", "hfolder");
    output->setStyleMode("mini");
    tempo.reset(new Tempo(output, nullptr));
    pst = new NodeItem(output, "pst", "Preset Specific", "", "vfolder");
    presetTempo = new NodeFloat(pst, "tmp", "Preset TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1);
    tempo->addTempoSource(presetTempo, "Preset");
    // A node whose changes start a fade and nothing else, as the preset selector's do.
    fadeTrigger = new NodeFloat(app, "trigger", "Trigger", 0, 1, 0, "", 0.5f, false, 2);
    fadeTrigger->setOnChange(&AudioProcessor::debounce);
  }

  NodeItem* chainFolder(const char* key, const char* label, int color) {
    auto* folder = new NodeItem(app, key, label, "", "hfolder");
    folder->setStyleColor(color);
    folder->setStyleMode("mini");
    return folder;
  }

  // A node below `folder` by its path relative to it ("dlytime\\rawdata").
  template <class T = Node>
  T* at(Node* folder, const std::string& relative) {
    Node* node = folder->pathToNode(folder->getPath() + "\\" + relative);
    EXPECT_NE(node, nullptr) << relative;
    return dynamic_cast<T*>(node);
  }
  // Sets nodes below `folder` from texts: a number for a float node, an option for an enum.
  using Settings = std::vector<std::pair<std::string, std::string>>;
  void apply(Node* folder, const Settings& settings) {
    for (const auto& [path, text] : settings) {
      Node* node = at(folder, path);
      ASSERT_NE(node, nullptr) << path;
      if (auto* number = dynamic_cast<NodeFloat*>(node)) {
        number->setValue(std::stof(text));
        ASSERT_EQ(number->getValue(), std::stof(text)) << path;
      } else if (auto* option = dynamic_cast<NodeEnum*>(node)) {
        ASSERT_TRUE(option->hasValue(text)) << path << " " << text;
        option->setValue(text);
      } else {
        FAIL() << path << " is neither a float nor an enum";
      }
    }
  }

  // Every node below `folder` back to its default.
  static void resetNodes(Node* folder) {
    for (const auto& entry : folder->getChildrenMap()) entry.second->reset();
  }

  // A new chain folder under "app" with a key of its own (keys are kept, not copied).
  NodeItem* freshFolder(const char* prefix) {
    keys_.push_back(prefix + std::to_string(keys_.size()));
    return new NodeItem(app, keys_.back().c_str(), prefix, "", "hfolder");
  }

  // Plays `in` through the processor (the offline runner as compile side, `build` making the block
  // under test after the probe) and returns what the codec received. With `fadeAfter` > 0 a fade
  // starts after that many buffers; `scale` gives the probe gains to apply instead.
  struct FadeRun {
    std::vector<float> gains;
    time_blocks::Stereo out;
  };
  FadeRun playThroughProcessor(const time_blocks::Stereo& in, size_t fadeAfter, std::vector<float> scale,
                               const std::function<void()>& build) {
    using time_blocks::FadeProbe;
    AudioProcessor::resetForTest();
    Codec::reset();
    const size_t blocks = in.size() / 16;
    std::vector<CodecBlock> input(blocks);
    for (size_t b = 0; b < blocks; ++b)
      for (int k = 0; k < 16; ++k) {
        input[b].samples[0][k] = in.l[b * 16 + k];
        input[b].samples[1][k] = in.r[b * 16 + k];
      }
    FadeProbe probe(std::move(scale));
    build();
    SimulatedCodec codec(input, false, blocks);
    OfflineRunner runner(codec);
    EXPECT_TRUE(runner.ready());
    FadeRun run;
    while (runner.blocks() < blocks) {
      if (fadeAfter > 0 && runner.blocks() == fadeAfter) fadeTrigger->setValue(fadeTrigger->getValue() > 0.5f ? 0 : 1);
      if (!runner.step()) break;
    }
    EXPECT_EQ(codec.keptCount(), blocks);
    run.out = time_blocks::Stereo(blocks * 16);
    for (size_t b = 0; b < codec.keptCount(); ++b)
      for (int k = 0; k < 16; ++k) {
        run.out.l[b * 16 + k] = codec.kept()[b].samples[0][k];
        run.out.r[b * 16 + k] = codec.kept()[b].samples[1][k];
      }
    run.gains = probe.gains;
    AudioProcessor::resetForTest();
    Codec::reset();
    return run;
  }

  Node* app = nullptr;
  NodeItem* modPre = nullptr;
  NodeItem* mod = nullptr;
  NodeItem* delay = nullptr;
  NodeItem* reverb = nullptr;
  NodeItem* output = nullptr;
  NodeItem* pst = nullptr;
  NodeFloat* presetTempo = nullptr;
  NodeFloat* fadeTrigger = nullptr;
  std::unique_ptr<Tempo> tempo;

 private:
  std::deque<std::string> keys_;
};
