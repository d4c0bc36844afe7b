// Input far beyond full scale, finite but absurd (a float file can carry it), breaks no block for
// longer than it lasts: a steady tone on input 1 (input 2 silent, so that its dry path does not
// cover the chain) with 5 ms of 1e30 at 1 s, against the same render without them. The output stays
// finite, and 1.5 s after the burst every block plays within 6 dB of that render, without a
// switch or a preset change; the guard says so once.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using namespace render_run;

namespace {

// A second of the tone fills every block's memory before the burst; half a second, from 1.5 s
// after it, is the measure.
constexpr double kSeconds = 3.0;
constexpr double kBurst = 1.0, kBurstLength = 0.005;
constexpr float kAbsurd = 1e30f;

struct Case {
  const char* name;
  std::vector<std::string> lines;
};

const Case kCases[] = {
    {"LstmInAmpPlayer", {on("amp"), set("amp\\model", "\"lstm\"")}},
    {"LstmInDrivePlayer", {on("drive"), set("drive\\model", "\"lstm\"")}},
    {"WaveNetInAmpPlayer", {on("amp"), set("amp\\model", "\"wavenet_a1_standard\"")}},
    {"DynCompressor", {on("comp")}},  // Dyn is the default mode
    {"Delay", {on("delay"), set("delay\\fdbk", "80"), set("delay\\mix", "50")}},
    {"Reverb", {on("reverb"), set("reverb\\mode", "\"GALAXY\""), set("reverb\\decay", "0.5"), set("reverb\\mix", "0.6")}},
};

std::string caseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AbsurdInput : public testing::TestWithParam<Case> {
 protected:
  struct Run {
    std::vector<std::vector<float>> channels;  // both output channels
    std::string output;                        // what the tool printed
  };

  // Renders the tone without and with the burst, side by side.
  std::vector<Run> runCleanAndBurst() {
    std::string lines;
    for (const std::string& line : GetParam().lines) lines += line + "\n";
    writeFile(dir.file("lines.txt"), lines);
    std::vector<std::vector<std::string>> args;
    for (const std::string name : {"clean", "burst"}) {
      std::vector<float> tone(at(kSeconds));
      for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * std::sin(2.0f * 3.14159265f * 110.0f * static_cast<float>(i) / kRate);
      if (name == "burst")
        for (size_t i = at(kBurst); i < at(kBurst + kBurstLength); ++i) tone[i] = i % 2 == 0 ? kAbsurd : -kAbsurd;
      EXPECT_TRUE(writeStereoWav(dir.file(name + ".wav"), tone, std::vector<float>(tone.size(), 0.0f)));
      args.push_back({"--nam-amp", "0:" + golden("wavenet_a1_standard.nam"), "--nam-amp", "1:" + golden("lstm.nam"),
                      "--nam-drive", "0:" + golden("lstm.nam"), dir.file(name + ".wav"), dir.file(name + ".out.wav"),
                      dir.file("lines.txt")});
    }
    std::vector<Run> runs;
    for (const Result& r : renderTogether(args)) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(r.output.find("W (render)"), std::string::npos) << r.output;
      const std::string out = dir.file(runs.empty() ? "clean.out.wav" : "burst.out.wav");
      runs.push_back({{readStereoChannel(out, 0), readStereoChannel(out, 1)}, r.output});
    }
    return runs;
  }

  TempDir dir;
};

}  // namespace

TEST_P(AbsurdInput, BreaksNoBlockForLongerThanItLasts) {
  const std::vector<Run> runs = runCleanAndBurst();
  const auto& clean = runs[0].channels;
  const auto& burst = runs[1].channels;
  const std::string& cleanOutput = runs[0].output;
  const std::string& burstOutput = runs[1].output;
  const std::string told = "W (AudioProcessor): input samples far beyond full scale, replaced by silence (";
  EXPECT_EQ(cleanOutput.find(told), std::string::npos) << cleanOutput;
  EXPECT_NE(burstOutput.find(told), std::string::npos) << burstOutput;
  EXPECT_EQ(burstOutput.find(told), burstOutput.rfind(told)) << "told once\n" << burstOutput;
  EXPECT_EQ(burstOutput.find("not finite"), std::string::npos) << burstOutput;
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float>& ref = clean[channel];
    const std::vector<float>& out = burst[channel];
    ASSERT_EQ(out.size(), at(kSeconds));
    ASSERT_EQ(ref.size(), out.size());
    ASSERT_EQ(firstNonFinite(out), out.size());
    const float expected = peak(ref, kBurst + 1.5, kSeconds), got = peak(out, kBurst + 1.5, kSeconds);
    ASSERT_GT(expected, 1e-3f) << "the block plays";
    EXPECT_NEAR(db(got / expected), 0.0, 6.0) << got << " against " << expected;
    EXPECT_LT(peak(out, 0, kSeconds), 4.0f) << "nothing absurd comes out";
  }
}

INSTANTIATE_TEST_SUITE_P(BlocksWithMemory, AbsurdInput, testing::ValuesIn(kCases), caseName);
