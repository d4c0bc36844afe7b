// The modulation, delay and reverb blocks across a change at the bottom of a preset-change fade.
// The fade silences a block's input, but the modulation's lines still hold up to 42 ms of the
// sound from before the fade and its stages ring on, and the delay's repeats and the reverb's tail
// ring for seconds: whatever the change (mode, mix, switch, tremolo, cuts; time, spread, tape,
// feedback, cuts, analog; mode, damping, modulation), what the block plays from them must not
// jump, not by more than the music itself moves from one sample to the next.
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
#include "effects/DelayEngine.h"
#include "effects/ModulationsEngine.h"
#include "effects/ReverbFDN.h"
#include "tests/effects/TimeBlocksFixture.h"

using time_blocks::Stereo;

namespace {

constexpr size_t kRate = 48000;
// The fade starts here; the tone plays steadily before it, for more than a cycle of the LFO (1 Hz).
constexpr size_t kFadeStart = kRate * 6 / 5;
// How long after the change the output is watched: past the first repeat of the delay.
constexpr size_t kWindow = kRate * 2 / 5;

// Node settings below the block's folder, as TimeBlocksFixture::apply takes them.
using Settings = std::vector<std::pair<std::string, std::string>>;

enum class Kind { kModulation, kDelay, kReverb };

struct Change {
  const char* name;
  Kind kind;
  Settings before;
  Settings after;
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

constexpr Kind kMod = Kind::kModulation;
constexpr Kind kDelay = Kind::kDelay;
constexpr Kind kReverb = Kind::kReverb;
// Long repeats at 70 % feedback, half wet.
const Settings kRepeats = {{"fdbk", "70"}, {"mix", "50"}, {"dlytime\\rawdata", "300"}};
// A long, mostly wet hall.
const Settings kHall = {{"mode", "HALL"}, {"decay", "0.85"}, {"mix", "0.7"}};

const Change kChanges[] = {
    {"ChorusToFlanger", kMod, {{"mode", "Chorus"}}, {{"mode", "Flanger"}}},
    {"ChorusToPhaser", kMod, {{"mode", "Chorus"}}, {{"mode", "Phaser"}}},
    {"FlangerToChorus", kMod, {{"mode", "Flanger"}}, {{"mode", "Chorus"}}},
    {"FlangerToPhaser", kMod, {{"mode", "Flanger"}}, {{"mode", "Phaser"}}},
    {"PhaserToChorus", kMod, {{"mode", "Phaser"}}, {{"mode", "Chorus"}}},
    {"PhaserToFlanger", kMod, {{"mode", "Phaser"}}, {{"mode", "Flanger"}}},
    {"ChorusWetOnly", kMod, {{"mode", "Chorus"}}, {{"mix", "100"}}},
    {"ChorusDeeper", kMod, {{"mode", "Chorus"}}, {{"dpth", "100"}}},
    {"ChorusSwitchedOff", kMod, {{"mode", "Chorus"}}, {{"on_off", "OFF"}}},
    // New cuts: a running section given new coefficients would answer with a jump of its own.
    {"ChorusCutsNarrowed", kMod, {{"mode", "Chorus"}, {"mix", "100"}},
     {{"tcfolder\\locut", "1200"}, {"tcfolder\\hicut", "900"}}},
    {"ChorusCutsOpened", kMod,
     {{"mode", "Chorus"}, {"mix", "100"}, {"tcfolder\\locut", "1200"}, {"tcfolder\\hicut", "900"}},
     {{"tcfolder\\locut", "20"}, {"tcfolder\\hicut", "20000"}}},
    // At 4.4 Hz the tremolo is near the bottom of its swing when the fade is.
    {"TremoloSwitchedOff", kMod,
     {{"mode", "Chorus"}, {"trfolder\\on_off", "ON"}, {"trfolder\\dpt", "100"}, {"trfolder\\rate\\rawdata", "4.4"}},
     {{"trfolder\\on_off", "OFF"}}},
    // 11 ms later: the tone's phase there is a fifth of a period away.
    {"DelayLonger", kDelay, kRepeats, {{"dlytime\\rawdata", "311"}}},
    {"DelaySpread", kDelay, kRepeats, {{"tcfolder\\spread", "100"}}},
    {"DelayTape", kDelay, kRepeats, {{"tcfolder\\tape", "80"}}},
    // Written at the new feedback from the bottom on, heard one delay time later.
    {"DelayLessFeedback", kDelay, kRepeats, {{"fdbk", "20"}}},
    {"DelayCutsNarrowed", kDelay, kRepeats, {{"tcfolder\\lo_damp", "1200"}, {"tcfolder\\hi_damp", "900"}}},
    {"DelayAnalogOn", kDelay, kRepeats, {{"tcfolder\\analog", "100"}}},
    {"DelayAnalogOff", kDelay,
     {{"fdbk", "70"}, {"mix", "50"}, {"dlytime\\rawdata", "300"}, {"tcfolder\\analog", "100"}},
     {{"tcfolder\\analog", "0"}}},
    // A shorter tail: less feedback into the lines.
    {"HallToRoom", kReverb, kHall, {{"mode", "ROOM"}}},
    {"ReverbDarker", kReverb, kHall, {{"hi_damp", "900"}}},
    {"ReverbThinner", kReverb, kHall, {{"lo_damp", "1200"}}},
    {"ReverbMoreModulation", kReverb, kHall, {{"mod", "100"}}},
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

class ChangeAtFadeBottom : public TimeBlocksFixture, public ::testing::WithParamInterface<Change> {
 protected:
  // A block of the case's kind, on, in a folder of its own, set and compiled.
  struct Made {
    AudioBlock* block;
    Node* folder;
    void exec(float (*buffer)[16]) const {
      if (auto* mod = dynamic_cast<ModulationsEngine*>(block))
        ModulationsEngine::exec(mod, buffer);
      else if (auto* reverb = dynamic_cast<ReverbFDN*>(block))
        ReverbFDN::exec(reverb, buffer);
      else
        DelayEngine::exec(static_cast<DelayEngine*>(block), buffer);
    }
  };
  Made make(Kind kind, const Settings& settings) {
    Node* folder = freshFolder(kind == Kind::kDelay ? "delay" : kind == Kind::kReverb ? "reverb" : "mod");
    AudioBlock* block;
    if (kind == Kind::kReverb) {
      reverbs_.emplace_back(new ReverbFDN(folder));
      block = reverbs_.back().get();
    } else if (kind == Kind::kDelay) {
      delays_.emplace_back(new DelayEngine(folder, tempo.get()));
      block = delays_.back().get();
    } else {
      mods_.emplace_back(new ModulationsEngine(folder, tempo.get(), true));
      block = mods_.back().get();
    }
    apply(folder, {{"on_off", "ON"}});
    apply(folder, settings);
    block->compile();
    return {block, folder};
  }

  // The tone through `block`, faded at the input from kFadeStart on as fast as the chain's fade
  // (but sample by sample, so that the fade's own steps do not cover the block's), then held at the
  // fade's bottom; `atBottom` runs (as the compile pass there does) before the first buffer at the
  // bottom, whose first sample is returned in `bottom`.
  Stereo play(const Made& made, size_t n, const std::function<void()>& atBottom, size_t& bottom) {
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
      made.exec(buffer);
      for (int k = 0; k < 16; ++k) {
        out.l[at + k] = buffer[0][k];
        out.r[at + k] = buffer[1][k];
      }
    }
    return out;
  }

  // The tone through a block as set, in whole buffers, with no fade.
  Stereo steady(Kind kind, const Settings& settings, size_t n) {
    const Made made = make(kind, settings);
    const Stereo in = tone(n);
    Stereo out(n);
    float buffer[2][16];
    for (size_t at = 0; at + 16 <= n; at += 16) {
      for (int k = 0; k < 16; ++k) {
        buffer[0][k] = in.l[at + k];
        buffer[1][k] = in.r[at + k];
      }
      made.exec(buffer);
      for (int k = 0; k < 16; ++k) {
        out.l[at + k] = buffer[0][k];
        out.r[at + k] = buffer[1][k];
      }
    }
    return out;
  }

  std::vector<std::unique_ptr<ModulationsEngine>> mods_;
  std::vector<std::unique_ptr<DelayEngine>> delays_;
  std::vector<std::unique_ptr<ReverbFDN>> reverbs_;
};

TEST_P(ChangeAtFadeBottom, AChangeAtTheBottomOfTheFadeMakesNoStep) {
  const Change& change = GetParam();
  // The music's own steps: the tone through the block as set before and as set after the change,
  // and what rings on through the same fade without a change, set either way (a long tail still
  // building up when the fade starts can move by more than it did up to then).
  Settings after = change.before;
  after.insert(after.end(), change.after.begin(), change.after.end());
  const Stereo steadyBefore = steady(change.kind, change.before, kFadeStart);
  const Stereo steadyAfter = steady(change.kind, after, kFadeStart);
  const size_t n = kFadeStart + kWindow + kRate / 10;
  size_t bottom = 0;
  const Stereo unchangedBefore = play(make(change.kind, change.before), n, [] {}, bottom);
  const Stereo unchangedAfter = play(make(change.kind, after), n, [] {}, bottom);

  const Made made = make(change.kind, change.before);
  const Stereo out = play(made, n, [&] {
    apply(made.folder, change.after);
    made.block->compile();
  }, bottom);
  ASSERT_LT(bottom, out.size()) << "the fade reached its bottom";
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    auto of = [channel](const Stereo& s) -> const std::vector<float>& { return channel == 0 ? s.l : s.r; };
    const float music = std::max({largestStep(of(steadyBefore), kRate / 10, kFadeStart),
                                  largestStep(of(steadyAfter), kRate / 10, kFadeStart),
                                  largestStep(of(unchangedBefore), bottom - 64, bottom + kWindow),
                                  largestStep(of(unchangedAfter), bottom - 64, bottom + kWindow)});
    ASSERT_GT(music, 0.005f);
    // The reverb's tail read or damped two ways is two different sounds, and handing one over to
    // the other in 256 samples moves by up to their difference / 256 a sample more than either:
    // a few percent of the tail's own steps, where a jump was many times them.
    const float slack = change.kind == kReverb ? 1.1f : 1.0f;
    // From the last buffers of the fade-out on: what rings on is heard through the change without
    // a step of its own, and so are the repeats written after it.
    EXPECT_LE(largestStep(of(out), bottom - 64, bottom + kWindow), slack * music) << "music's largest step " << music;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangeAtFadeBottom, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
