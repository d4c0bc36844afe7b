// The render tool: a WAV through the unit's whole chain, with model files and an impulse response
// put into their slots from the command line and node lines applied before and during the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/GuitarSignal.h"
#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using render_run::golden;
using render_run::render;
using ToolRun = render_run::Result;

namespace {

// Largest second difference (the slope's jump, what a click is made of) over [from, to).
float largestJump(const std::vector<float>& x, size_t from, size_t to) {
  float most = 0.0f;
  for (size_t i = std::max<size_t>(from, 2); i < std::min(to, x.size()); ++i)
    most = std::max(most, std::fabs(x[i] - 2.0f * x[i - 1] + x[i - 2]));
  return most;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The guitar input: the preset change comes at 2 s, and the second on either side of it is
// measured.
constexpr size_t kGuitarSeconds = 3;

class RenderTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> guitar(kGuitarSeconds * 48000);
    GuitarSignal signal;
    signal.render(guitar.data(), static_cast<int>(guitar.size()));
    ASSERT_TRUE(writeMonoWav(dir.file("in.wav"), guitar));
    // A short cabinet-like response: a direct tap and a decaying, ringing tail.
    std::vector<float> cab(2048);
    for (size_t k = 0; k < cab.size(); ++k)
      cab[k] = (k == 0 ? 0.6f : 0.0f) + 0.3f * std::exp(-static_cast<float>(k) / 150.0f) * std::sin(0.21f * k);
    ASSERT_TRUE(writeMonoWav(dir.file("cab.wav"), cab));
  }

  TempDir dir;
};

// Every block on (the tuner would mute the chain), two real models and an impulse response, and a
// switch between two presets of different models and gains in the middle.
const char* kEverythingOn =
    "root\\settings\\input\\pickup\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\gate\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\gate\\threshold:{\"value\":-80}\n"
    "root\\app\\exp\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\exp\\wfolder\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\comp\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\mod_pre\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\drive\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\drive\\model:{\"value\":\"lstm\"}\n"
    "root\\app\\amp\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\amp\\model:{\"value\":\"wavenet_a1_standard\"}\n"
    "root\\app\\ir\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\ir\\ir:{\"value\":\"cab\"}\n"
    "root\\app\\eq\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\mod\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\mod\\trfolder\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\delay\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\reverb\\on_off:{\"value\":\"ON\"}\n"
    "root\\app\\preset:{\"value\":\"Rhythm\",\"save\":\"save\"}\n"
    "root\\app\\drive\\on_off:{\"value\":\"OFF\"}\n"
    "root\\app\\amp\\gain:{\"value\":9}\n"
    "root\\app\\mod\\mode:{\"value\":\"Phaser\"}\n"
    "root\\app\\delay\\dlytime\\rawdata:{\"value\":450}\n"
    "root\\app\\output\\pst\\level:{\"value\":-3}\n"
    "root\\app\\preset:{\"value\":\"Lead\",\"save\":\"save\"}\n"
    "root\\app\\preset:{\"value\":\"Rhythm\"}\n"
    "@2.0\n"
    "root\\app\\preset:{\"value\":\"Lead\"}\n";
}  // namespace

TEST_F(RenderTool, FullChainWithModelsAndAPresetChangeIsCleanAndRepeatable) {
  writeFile(dir.file("lines.txt"), kEverythingOn);
  auto args = [&](const std::string& out) {
    return std::vector<std::string>{"--nam-amp",  "0:" + golden("wavenet_a1_standard.nam"),
                                    "--nam-drive", "7:" + golden("lstm.nam"),
                                    "--ir",        "3:" + dir.file("cab.wav"),
                                    dir.file("in.wav"), out, dir.file("lines.txt")};
  };
  // Rendered twice, side by side: the same files give the same bytes however the machine shares
  // itself out between the two.
  const std::vector<ToolRun> runs =
      render_run::renderTogether({args(dir.file("out1.wav")), args(dir.file("out2.wav"))});
  const ToolRun& first = runs[0];
  const ToolRun& second = runs[1];
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* said : {"I (render): nam_amp slot 0 holds wavenet_a1_standard", "I (render): nam_drive slot 7 holds lstm",
                           "I (render): ir_list slot 3 holds cab", "I (render): 26 node lines applied from ",
                           "I (render): 1 node lines applied at 2.000 s",
                           "I (render): 9000 buffers (3.000 s of audio), 301 compile passes"})
    EXPECT_NE(first.output.find(said), std::string::npos) << said << "\n" << first.output;
  EXPECT_EQ(first.output.find("ERROR"), std::string::npos) << first.output;
  EXPECT_EQ(first.output.find("W (render)"), std::string::npos) << first.output;

  const size_t change = 2 * 48000;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> out = readStereoChannel(dir.file("out1.wav"), channel);
    ASSERT_EQ(out.size(), kGuitarSeconds * 48000);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
    // Both presets play: audible, not clipped, each at its own level.
    const double before = rms(out, change - 48000, change);
    const double after = rms(out, change + 4800, change + 48000);
    for (double level : {before, after}) {
      EXPECT_GT(level, 0.01);
      EXPECT_LT(level, 0.7);
    }
    EXPECT_LT(*std::max_element(out.begin(), out.end()), 1.0f);
    EXPECT_GT(*std::min_element(out.begin(), out.end()), -1.0f);
    // No spike at the switch beyond the slopes of the music itself, none above its largest. (With
    // this much distortion an unfaded switch would pass too; OfflineUnitTest shows that the switch
    // happens inside the fade.)
    const float atChange = largestJump(out, change - 1440, change + 1440);
    const float music = std::max(largestJump(out, 4800, change - 4800), largestJump(out, change + 4800, out.size()));
    EXPECT_LE(atChange, music) << "a spike at the preset change";
  }

  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(readFile(dir.file("out1.wav")), readFile(dir.file("out2.wav"))) << "byte for byte";
}

// Largest |sample| over [from, to) seconds.
float peakBetween(const std::vector<float>& x, double from, double to) {
  float most = 0.0f;
  for (size_t i = static_cast<size_t>(from * 48000); i < std::min(x.size(), static_cast<size_t>(to * 48000)); ++i)
    most = std::max(most, std::fabs(x[i]));
  return most;
}

// The first sample that is not a finite number; the size when there is none.
size_t firstNonFinite(const std::vector<float>& x) {
  for (size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i])) return i;
  return x.size();
}

// A steady tone on input 1, input 2 silent (its dry path would cover the chain's output).
std::vector<float> steadyTone(double seconds) {
  std::vector<float> tone(static_cast<size_t>(seconds * 48000));
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.2f * std::sin(2.0f * 3.14159265f * 110.0f * static_cast<float>(i) / 48000.0f);
  return tone;
}

// An impulse response of 2048 taps of 3e38 (finite, but a full-scale input drives it far past the
// float range), then a good one (a unit impulse), then the block off: the output stays finite
// throughout, the huge response is not played (the block plays dry and says so once), and the
// good response's level is there within 50 ms of the switch, as it is with the block off.
TEST_F(RenderTool, AHugeImpulseResponseNeverSilencesTheChain) {
  const std::vector<float> tone = steadyTone(3.0);
  ASSERT_TRUE(writeStereoWav(dir.file("tone.wav"), tone, std::vector<float>(tone.size(), 0.0f)));
  ASSERT_TRUE(writeMonoWav(dir.file("huge.wav"), std::vector<float>(2048, 3e38f)));
  std::vector<float> good(2048, 0.0f);
  good[0] = 1.0f;
  ASSERT_TRUE(writeMonoWav(dir.file("good.wav"), good));
  writeFile(dir.file("lines.txt"),
            "root\\app\\ir\\on_off:{\"value\":\"ON\"}\n"
            "root\\app\\ir\\ir:{\"value\":\"huge\"}\n"
            "@1\nroot\\app\\ir\\ir:{\"value\":\"good\"}\n"
            "@2\nroot\\app\\ir\\on_off:{\"value\":\"OFF\"}\n");
  ToolRun run = render({"--ir", "0:" + dir.file("huge.wav"), "--ir", "1:" + dir.file("good.wav"), dir.file("tone.wav"),
                        dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string refused =
      "W (IrLoader): impulse response \"huge\" refused, played without it: impulse response taps that could overflow "
      "a float on a full-scale input\n";
  EXPECT_NE(run.output.find(refused), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(refused), run.output.rfind(refused)) << "told once\n" << run.output;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> out = readStereoChannel(dir.file("out.wav"), channel);
    ASSERT_EQ(out.size(), tone.size());
    ASSERT_EQ(firstNonFinite(out), out.size());
    const float off = peakBetween(out, 2.5, 3.0);
    ASSERT_GT(off, 0.01f);
    // The response is a unit impulse: its level is the level with the block off.
    for (double from : {0.5, 1.05, 1.5, 2.05})
      EXPECT_NEAR(20 * std::log10(peakBetween(out, from, from + 0.05) / off), 0.0, 0.5) << "from " << from << " s";
  }
}

// Samples that are not numbers in the input file become silence: the output stays finite and the
// chain, every block with memory on, is heard again right after them.
TEST_F(RenderTool, SamplesThatAreNotNumbersInTheInputPassAsSilence) {
  std::vector<float> tone = steadyTone(2.0);
  for (size_t i = 48000; i < 48000 + 480; ++i) tone[i] = i % 3 == 0 ? NAN : i % 3 == 1 ? INFINITY : -INFINITY;
  ASSERT_TRUE(writeStereoWav(dir.file("tone.wav"), tone, std::vector<float>(tone.size(), 0.0f)));
  std::string lines;
  for (const char* block : {"gate", "comp", "mod_pre", "eq", "mod", "delay", "reverb"})
    lines += std::string("root\\app\\") + block + "\\on_off:{\"value\":\"ON\"}\n";
  writeFile(dir.file("lines.txt"), lines);
  ToolRun run = render({dir.file("tone.wav"), dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("W (AudioProcessor): input samples not finite, replaced by silence"), std::string::npos)
      << run.output;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> out = readStereoChannel(dir.file("out.wav"), channel);
    ASSERT_EQ(out.size(), tone.size());
    ASSERT_EQ(firstNonFinite(out), out.size());
    const float before = peakBetween(out, 0.5, 1.0);
    ASSERT_GT(before, 0.003f);
    EXPECT_GT(peakBetween(out, 1.011, 1.02), 0.3f * before) << "heard again at once";
    EXPECT_NEAR(20 * std::log10(peakBetween(out, 1.5, 2.0) / before), 0.0, 3.0);
  }
}

TEST_F(RenderTool, RefusesWhatItCannotDo) {
  writeFile(dir.file("unknown.txt"), "root\\sys\\alias:{\"value\":\"a\"}\nroot\\app\\nothing:{\"value\":1}\n");
  writeFile(dir.file("readonly.txt"), "root\\sys\\_name:{\"value\":\"x\"}\n");
  writeFile(dir.file("time.txt"), "@soon\n");
  writeFile(dir.file("back.txt"), "@2\nroot\\sys\\alias:{\"value\":\"a\"}\n@1\n");
  writeFile(dir.file("notamodel.nam"), "{ this is not a model");
  std::vector<float> slow(2048, 0.1f);
  ASSERT_TRUE(writeMonoWav(dir.file("slow.wav"), slow, 44100));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const std::string in = dir.file("in.wav"), out = dir.file("o.wav");
  const Case cases[] = {
      {{in, out, dir.file("unknown.txt")}, 1, "unknown.txt:2: no writable node: root\\app\\nothing:{\"value\":1}"},
      {{in, out, dir.file("readonly.txt")}, 1, "readonly.txt:1: no writable node"},
      {{in, out, dir.file("missing.txt")}, 1, "ERROR (render): cannot read "},
      {{in, out, dir.file("time.txt")}, 1, "time.txt:1: not a time: @soon"},
      {{in, out, dir.file("back.txt")}, 1, "back.txt:3: times must not go back"},
      {{dir.file("missing.wav"), out}, 1, "ERROR (WavFileCodec): cannot read "},
      {{"--ir", "0:" + dir.file("slow.wav"), in, out}, 1, "slow.wav is not a 48000 Hz WAV file"},
      {{"--ir", "20:" + dir.file("cab.wav"), in, out}, 1, "impulse response slot 20 outside 0..19"},
      {{"--nam-amp", "50:" + golden("wavenet.nam"), in, out}, 1, "model slot 50 outside 0..49"},
      {{"--nam-drive", "0:" + dir.file("missing.nam"), in, out}, 1, "ERROR (NamPlayer): Cannot open "},
      {{"--nam-amp", "x:" + golden("wavenet.nam"), in, out}, 2, "usage: "},
      {{"--loud", in, out}, 2, "usage: "},
      {{in}, 2, "usage: "},
  };
  for (const Case& c : cases) {
    ToolRun result = render(c.args);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.says << "\n" << result.output;
  }
  // A file that is no model still goes into its slot, as a transfer would; the player then plays
  // that slot dry and says why.
  ToolRun bad = render({"--nam-amp", "0:" + dir.file("notamodel.nam"), in, out});
  EXPECT_EQ(bad.status, 0) << bad.output;
  EXPECT_NE(bad.output.find("ERROR (NamPlayer): Error parsing nam file"), std::string::npos) << bad.output;
}
