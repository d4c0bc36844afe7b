// A change asked for while a preset-change fade runs is never heard at full level in one sample:
// made after that fade's compile pass, it waits for the fade to end and gets a fade of its own,
// and the change asked for last is the one that ends heard. A steady tone (input 2 silent, its dry
// path at 0) goes through the render tool on the compressor preset "comp"; a first change comes,
// then a second one k buffers later, for k = 28 to 41, which puts the second change before, in
// and after the last part of the first fade-in (k = 31 to 38 were the buffers that lost their
// fade). One render carries every case, one after the other, each from "comp" settled, and then
// a burst of loads a few milliseconds apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/RenderRun.h"
#include "tests/tools/WavFiles.h"

using namespace render_run;

namespace {

constexpr int kFirstK = 28, kLastK = 41;
// The second changes that fell in the last part of the first fade-in.
constexpr int kHeldFrom = 31, kHeldTo = 38;
constexpr double kBuffer = 16.0 / kRate;
// "comp" settles before the first case; each case lasts kCase and ends back on "comp".
constexpr double kLead = 0.5, kCase = 0.4, kBackToComp = 0.25;

const std::string kLoadComp = set("preset", "\"comp\"");

struct Scenario {
  const char* name;
  std::string first, second;
  // The second change switches the compressor on: it must start at its own level.
  bool compressorReturns;
};

const Scenario kScenarios[] = {
    {"quiet then clean", set("preset", "\"quiet\""), set("preset", "\"clean\""), false},
    {"quiet then comp", set("preset", "\"quiet\""), kLoadComp, true},
    {"compressor off then on", off("comp"), on("comp"), true},
};
constexpr int kScenarioCount = sizeof(kScenarios) / sizeof(kScenarios[0]);
constexpr int kCases = kLastK - kFirstK + 1;

double caseStart(int scenario, int k) { return kLead + kCase * (scenario * kCases + (k - kFirstK)); }

// After the cases, a burst of loads 11 buffers (3.7 ms) apart, as program changes may come, in
// turn "quiet", "comp" and "clean", the last one "clean"; then "clean" plays on.
constexpr int kBurstLoads = 42;
constexpr int kBurstEvery = 11;
const char* const kBurstPresets[] = {"quiet", "comp", "clean"};
const double kBurstStart = caseStart(kScenarioCount, kFirstK);
const double kBurstEnd = kBurstStart + kBurstLoads * kBurstEvery * kBuffer;
const double kSeconds = kBurstEnd + 0.25;

// The script line that starts the lines applied at `seconds`.
std::string timeLine(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "@%.6f", seconds);
  return text;
}

std::string script() {
  std::string text;
  auto line = [&](const std::string& l) { text += l + "\n"; };
  line(set("output\\aux", "0"));
  auto save = [&](const char* name) { line("root\\app\\preset:{\"value\":\"" + std::string(name) + "\",\"save\":\"save\"}"); };
  save("clean");
  line(set("output\\pst\\level", "-15"));
  save("quiet");
  line(set("output\\pst\\level", "0"));
  line(on("comp"));
  line(set("comp\\md", "\"Studio\""));
  line(set("comp\\threshold", "-45"));
  line(set("comp\\ratio", "10"));
  line(set("comp\\makeup", "18"));
  line(set("comp\\attack", "5"));
  save("comp");
  for (int s = 0; s < kScenarioCount; ++s)
    for (int k = kFirstK; k <= kLastK; ++k) {
      const double start = caseStart(s, k);
      line(timeLine(start));
      line(kScenarios[s].first);
      line(timeLine(start + k * kBuffer));
      line(kScenarios[s].second);
      line(timeLine(start + kBackToComp));
      line(kLoadComp);
    }
  for (int n = 0; n < kBurstLoads; ++n) {
    line(timeLine(kBurstStart + n * kBurstEvery * kBuffer));
    line(set("preset", std::string("\"").append(kBurstPresets[n % 3]).append("\"")));
  }
  return text;
}

}  // namespace

TEST(ChangeDuringFade, GetsAFadeOfItsOwnAndTheLastChangeEndsHeard) {
  TempDir dir;
  const std::vector<float> tone = twoPartialTone(kSeconds);
  ASSERT_TRUE(writeStereoWav(dir.file("in.wav"), tone, std::vector<float>(tone.size(), 0.0f)));
  writeFile(dir.file("lines.txt"), script());

  const Result run = render({dir.file("in.wav"), dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("W (render)"), std::string::npos) << run.output;
  const std::vector<float> out = readStereoChannel(dir.file("out.wav"), 0);
  ASSERT_EQ(out.size(), tone.size());

  float cleanStep = 0.0f, cleanEnd = 0.0f;  // "quiet then clean" with no change held
  for (int s = 0; s < kScenarioCount; ++s) {
    const Scenario& scenario = kScenarios[s];
    float heldStep = 0.0f, otherStep = 0.0f;
    std::string figures = std::string(scenario.name) + ": largest step, k " + std::to_string(kFirstK) + ".." +
                          std::to_string(kLastK) + ":";
    std::vector<float> ends;
    for (int k = kFirstK; k <= kLastK; ++k) {
      const double start = caseStart(s, k);
      const double second = start + k * kBuffer;
      const float step = largestStep(out, start, start + 0.100);
      float& most = k >= kHeldFrom && k <= kHeldTo ? heldStep : otherStep;
      most = std::max(most, step);
      char figure[16];
      std::snprintf(figure, sizeof figure, " %.3f", step);
      figures += figure;
      // "comp" plays steadily before every case.
      const float steady = peak(out, start - 0.100, start);
      ASSERT_GT(steady, 1e-3) << scenario.name << ", k " << k;
      if (scenario.compressorReturns) {
        const float returned = peak(out, second + 0.010, second + 0.150);
        EXPECT_NEAR(db(returned / steady), 0.0, 3.0)
            << scenario.name << ", k " << k << ": the compressor returns at " << returned << " against its steady "
            << steady;
      }
      ends.push_back(peak(out, start + kBackToComp - 0.060, start + kBackToComp));
    }
    std::printf("%s\n", figures.c_str());
    EXPECT_LE(heldStep, 1.5f * otherStep) << figures;
    // The second change ends heard in every case, as when it came long after the first.
    for (int k = kFirstK; k <= kLastK; ++k)
      EXPECT_NEAR(db(ends[static_cast<size_t>(k - kFirstK)] / ends.back()), 0.0, 0.5) << scenario.name << ", k " << k;
    if (s == 0) {
      cleanStep = otherStep;
      cleanEnd = ends.back();
    }
  }

  // Through the burst no change lands unfaded, and the last load ends heard.
  const float burstStep = largestStep(out, kBurstStart, kBurstEnd + 0.1);
  std::printf("burst: largest step %.3f\n", burstStep);
  EXPECT_LE(burstStep, 1.5f * cleanStep);
  EXPECT_NEAR(db(peak(out, kSeconds - 0.06, kSeconds) / cleanEnd), 0.0, 0.5) << "\"clean\" plays after the burst";
}
