#pragma once
// Shared by the tests of the equalizer, compressor, expression, mixer and gate blocks: a unit's
// tree with the chain folders made as the application makes them, blocks owned until the tree is
// gone, a settable clock, the response of a block to a sine, and a run through the processor with
// a preset-change fade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBlock.h"
#include "audio/AudioProcessor.h"
#include "audio/Codec.h"
#include "audio/CodecBlock.h"
#include "audio/OfflineRunner.h"
#include "audio/SimulatedCodec.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "tests/audio/AllocationHook.h"
#include "tests/audio/AudioFixture.h"

namespace eqfx {

using cd = std::complex<double>;
constexpr double kFs = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// One second-order section in double precision: (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Section {
  double b0, b1, b2, a1, a2;
  cd at(double f) const {
    const cd z1 = std::polar(1.0, -2 * kPi * f / kFs);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
  }
};
inline Section sectionOf(const float* c) { return {c[0], c[1], c[2], c[3], c[4]}; }
inline cd responseOf(const std::vector<Section>& chain, double f) {
  cd h = 1.0;
  for (const Section& s : chain) h *= s.at(f);
  return h;
}

// The clock the blocks and the processor read while a test runs.
inline int64_t& fakeNow() {
  static int64_t now = 0;
  return now;
}
inline int64_t fakeClock() { return fakeNow(); }

using Buffer = float[2][16];
using Process = std::function<void(float (*)[16])>;

// Feeds the same sine of amplitude `amplitude` and frequency f to both channels in 16-frame
// buffers, lets the block settle for half a second, then measures each channel's output against
// the input by correlation over 0.1 s (whole cycles of any multiple of 10 Hz). Both channels carry
// signal, so no filter state decays into the slow subnormal range.
struct Response {
  cd channel[2];
};
inline Response measure(const Process& process, double f, double amplitude = 0.1) {
  const int settle = 24000, window = 4800;
  double re[2] = {0, 0}, im[2] = {0, 0};
  Buffer buf;
  for (int n0 = 0; n0 < settle + window; n0 += 16) {
    for (int i = 0; i < 16; ++i)
      buf[0][i] = buf[1][i] = static_cast<float>(amplitude * std::sin(2 * kPi * f * (n0 + i) / kFs));
    process(buf);
    if (n0 < settle) continue;
    for (int i = 0; i < 16; ++i) {
      const double t = 2 * kPi * f * (n0 + i) / kFs;
      for (int c = 0; c < 2; ++c) {
        re[c] += buf[c][i] * std::sin(t);
        im[c] += buf[c][i] * std::cos(t);
      }
    }
  }
  const double scale = 2.0 / window / amplitude;
  return {{cd(re[0], im[0]) * scale, cd(re[1], im[1]) * scale}};
}

// Allocations made by `work` (run on this thread). The counter is first shown one allocation, so
// a zero means the DSP path allocated nothing, not that nothing was counted.
inline uint64_t allocationsDuring(const std::function<void()>& work) {
  static int* volatile probe;
  allocation_hook::reset();
  allocation_hook::arm();
  probe = new int(1);
  allocation_hook::disarm();
  delete probe;
  EXPECT_GE(allocation_hook::count(), 1u) << "the allocation counter is not installed";
  allocation_hook::reset();
  allocation_hook::arm();
  work();
  allocation_hook::disarm();
  return allocation_hook::count();
}

// The application's tree and a clock under the test's control; blocks made with make() live until
// the tree and the processor are gone.
class BlockFixture : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    fakeNow() = 1000000;
    setTimeSource(&fakeClock);
  }

  // A chain folder under "app" as the application makes it: an "hfolder" with its colour and the
  // "mini" mode.
  Node* chainFolder(const char* key, const char* label, int color) {
    Node* folder = new NodeItem(System::appNode(), key, label, "", "hfolder");
    folder->setStyleColor(color);
    folder->setStyleMode("mini");
    return folder;
  }

  // A key or label that lives as long as the tree: the prefix and the number.
  const char* text(const char* prefix, int n) {
    char t[32];
    snprintf(t, sizeof(t), "%s%d", prefix, n);
    texts_.emplace_back(t);
    return texts_.back().c_str();
  }

  template <typename Block, typename... Args>
  Block* make(Args&&... args) {
    auto block = std::shared_ptr<Block>(new Block(std::forward<Args>(args)...));
    owned_.push_back(block);
    return block.get();
  }

 private:
  // Destroyed after TearDown, once the processor holds no block and the tree is gone.
  std::vector<std::shared_ptr<void>> owned_;
  std::deque<std::string> texts_;
};

// True when switching `node` (an "Enable") while audio runs starts the preset-change fade, as the
// processor's debounce hook does. Empties the ring and the codec registry afterwards.
inline bool switchStartsFade(NodeEnum* node) {
  SimulatedCodec codec(std::vector<CodecBlock>(2), false, 0);
  OfflineRunner runner(codec);
  EXPECT_TRUE(runner.step());
  EXPECT_EQ(AudioProcessor::fadeStatus(), AudioProcessor::kIdle);
  node->setValue(node->isValue("ON") ? "OFF" : "ON");
  const bool fading = AudioProcessor::fadeStatus() == AudioProcessor::kFadingOut;
  AudioProcessor::resetForTest();
  Codec::reset();
  return fading;
}

// What the chain saw in each buffer of a run through the processor.
struct FadeRun {
  std::vector<float> fade;        // the fade gain while the chain ran
  std::vector<CodecBlock> output;  // the buffer the codec received
};

// A block at the back of the ring that records the fade gain the chain runs with.
class FadeProbe final : public AudioBlock {
 public:
  explicit FadeProbe(std::vector<float>* gains) : AudioBlock("probe", nullptr, &FadeProbe::exec, kBack), gains_(gains) {}
  bool compile() override { return false; }
  static bool exec(void* self, float (*)[16]) {
    static_cast<FadeProbe*>(self)->gains_->push_back(AudioProcessor::getDebounceVolume());
    return false;
  }

 private:
  std::vector<float>* gains_;
};

// Runs `input` through the registered blocks with the processor's offline runner (a compile pass
// first and every 30 buffers), the clock moving on by a buffer each time. With fadeAt >= 1 a
// preset-change fade is asked for after that many buffers. The ring and the codec registry are
// emptied afterwards, so a second run needs blocks of its own.
inline FadeRun runThroughProcessor(const std::vector<CodecBlock>& input, int fadeAt) {
  FadeRun run;
  FadeProbe probe(&run.fade);
  SimulatedCodec codec(input, false, input.size());
  OfflineRunner runner(codec);
  EXPECT_TRUE(runner.ready());
  for (size_t b = 0; b < input.size(); ++b) {
    if (static_cast<int>(b) == fadeAt) AudioProcessor::debounce(nullptr);
    EXPECT_TRUE(runner.step());
    fakeNow() += 333;
  }
  run.output.assign(codec.kept(), codec.kept() + codec.keptCount());
  AudioProcessor::resetForTest();
  Codec::reset();
  return run;
}

}  // namespace eqfx
