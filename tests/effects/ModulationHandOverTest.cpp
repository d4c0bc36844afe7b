// The modulation block across a change at the bottom of a preset-change fade. The fade silences
// the block's input, but its lines still hold up to 42 ms of the sound from before the fade and
// its stages ring on: whatever the change (mode, mix, switch, tremolo), what the block plays from
// them must not jump, not by more than the music itself moves from one sample to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioProcessor.h"
#include "effects/ModulationsEngine.h"
#include "tests/effects/TimeBlocksFixture.h"

using time_blocks::Stereo;

namespace {

constexpr size_t kRate = 48000;
// The fade starts here; the tone plays steadily before it, for more than a cycle of the LFO (1 Hz).
constexpr size_t kFadeStart = kRate * 6 / 5;

// Node settings below the block's folder, as TimeBlocksFixture::apply takes them.
using Settings = std::vector<std::pair<std::string, std::string>>;

struct Change {
  const char* name;
  Settings before;
  Settings after;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

const Change kChanges[] = {
    {"ChorusToFlanger", {{"mode", "Chorus"}}, {{"mode", "Flanger"}}},
    {"ChorusToPhaser", {{"mode", "Chorus"}}, {{"mode", "Phaser"}}},
    {"FlangerToChorus", {{"mode", "Flanger"}}, {{"mode", "Chorus"}}},
    {"FlangerToPhaser", {{"mode", "Flanger"}}, {{"mode", "Phaser"}}},
    {"PhaserToChorus", {{"mode", "Phaser"}}, {{"mode", "Chorus"}}},
    {"PhaserToFlanger", {{"mode", "Phaser"}}, {{"mode", "Flanger"}}},
    {"ChorusWetOnly", {{"mode", "Chorus"}}, {{"mix", "100"}}},
    {"ChorusDeeper", {{"mode", "Chorus"}}, {{"dpth", "100"}}},
    {"ChorusSwitchedOff", {{"mode", "Chorus"}}, {{"on_off", "OFF"}}},
    // At 4.4 Hz the tremolo is near the bottom of its swing when the fade is.
    {"TremoloSwitchedOff",
     {{"mode", "Chorus"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "100"}, {"trfolder\\rate\\rawdata", "4.4"}},
     {{"trfolder\\on_off", "OFF"}}},
};

// The tone of a steady note: 0.25 at 220 Hz and 0.05 at 660 Hz, the same on both channels.
Stereo tone(size_t n) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    s.l[i] = s.r[i] = static_cast<float>(0.25 * std::sin(6.283185307179586 * 220 * t) +
                                         0.05 * std::sin(6.283185307179586 * 660 * t));
  }
  return s;
}

// Largest difference between neighbouring samples over [from, to).
float largestStep(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
    most = std::max(most, std::fabs(x[i] - x[i - 1]));
  return most;
}

class ModulationHandOver : public TimeBlocksFixture, public ::testing::WithParamInterface<Change> {
 protected:
  ModulationsEngine* make(const Settings& settings) {
    Node* folder = freshFolder("mod");
    blocks_.emplace_back(new ModulationsEngine(folder, tempo.get(), true));
    folders_.push_back(folder);
    apply(folder, {{"on_off", "ON"}});
    apply(folder, settings);
    blocks_.back()->compile();
    return blocks_.back().get();
  }

  // The tone through `block`, faded at the input from kFadeStart on as fast as the chain's fade
  // (but sample by sample, so that the fade's own steps do not cover the block's), then held at the
  // fade's bottom; `atBottom` runs (as the compile pass there does) before the first buffer at the
  // bottom, whose first sample is returned in `bottom`.
  Stereo play(ModulationsEngine* block, size_t n, const std::function<void()>& atBottom, size_t& bottom) {
    const Stereo in = tone(n);
    const float perSample = std::pow(AudioProcessor::kFadeDown, 1.0f / 16);
    Stereo out(n);
    float gain = 1.0f;
    bottom = n;
    float buffer[2][16];
    for (size_t at = 0; at + 16 <= n; at += 16) {
      if (bottom == n && gain < AudioProcessor::kFadeOutEnd) {
        atBottom();
        bottom = at;
      }
      for (int k = 0; k < 16; ++k) {
        if (at + k >= kFadeStart && gain >= AudioProcessor::kFadeOutEnd) gain *= perSample;
        buffer[0][k] = gain * in.l[at + k];
        buffer[1][k] = gain * in.r[at + k];
      }
      ModulationsEngine::exec(block, buffer);
      for (int k = 0; k < 16; ++k) {
        out.l[at + k] = buffer[0][k];
        out.r[at + k] = buffer[1][k];
      }
    }
    return out;
  }

  std::vector<std::unique_ptr<ModulationsEngine>> blocks_;
  std::vector<Node*> folders_;
};

TEST_P(ModulationHandOver, AChangeAtTheBottomOfTheFadeMakesNoStep) {
  const Change& change = GetParam();
  // The music's own steps: the tone through the block as set before and as set after the change.
  Settings after = change.before;
  after.insert(after.end(), change.after.begin(), change.after.end());
  const Stereo steadyBefore = time_blocks::process(make(change.before), tone(kFadeStart));
  const Stereo steadyAfter = time_blocks::process(make(after), tone(kFadeStart));

  ModulationsEngine* block = make(change.before);
  Node* folder = folders_.back();
  size_t bottom = 0;
  const Stereo out = play(block, kFadeStart + kRate / 10, [&] {
    apply(folder, change.after);
    block->compile();
  }, bottom);
  ASSERT_LT(bottom, out.size()) << "the fade reached its bottom";
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const auto& x = channel == 0 ? out.l : out.r;
    const float music = std::max(largestStep(channel == 0 ? steadyBefore.l : steadyBefore.r, kRate / 10, kFadeStart),
                                 largestStep(channel == 0 ? steadyAfter.l : steadyAfter.r, kRate / 10, kFadeStart));
    ASSERT_GT(music, 0.005f);
    // From the last buffers of the fade-out to 50 ms after the change: what rings on is heard
    // through the change without a step of its own.
    EXPECT_LE(largestStep(x, bottom - 64, bottom + kRate / 20), music) << "music's largest step " << music;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ModulationHandOver, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
