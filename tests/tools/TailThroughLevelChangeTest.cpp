// A tail ringing through a preset change takes the new preset's output level without a step: the
// fade silences the blocks' inputs, not the reverb's tail or the delay's repeats, and a level set
// at the bottom of the fade must reach them smoothly. A steady tone (input 2 silent, its dry path
// at 0) goes through the render tool; a HALL reverb preset plays, then the same preset with its
// Level 10 dB higher is loaded 1.5 s after it; then a delay preset, and 1.5 s later the same with
// its Level 10 dB higher. Around each change the largest step between neighbouring samples stays
// near the largest the sound itself makes before or after it.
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

struct Change {
  const char* name;
  const char* preset;  // loaded at `from`; preset + "10", the same at +10 dB, at `at`
  double from, at;
};

// A jump shows as a step as large as the tail's value where it falls: the delay's repeats follow
// the tone, so its change falls 3 buffers after a whole number of the tone's periods, where they
// swing wide rather than near a zero crossing.
const Change kChanges[] = {{"reverb", "hall", 0.0, 1.5}, {"delay", "delay", 2.0, 3.501}};
constexpr double kSeconds = 4.0;
constexpr double kAround = 0.050;
constexpr float kLargestRatio = 4.0f;

std::string save(const std::string& name) { return "root\\app\\preset:{\"value\":\"" + name + "\",\"save\":\"save\"}\n"; }
std::string load(const std::string& name) { return set("preset", "\"" + name + "\"") + "\n"; }

std::string script() {
  std::string text = set("output\\aux", "0") + "\n";
  text += on("reverb") + "\n" + set("reverb\\mode", "\"HALL\"") + "\n" + set("reverb\\decay", "0.85") + "\n" +
          set("reverb\\mix", "0.7") + "\n";
  text += save("hall");
  text += set("output\\pst\\level", "10") + "\n" + save("hall10");
  text += set("output\\pst\\level", "0") + "\n" + off("reverb") + "\n";
  text += on("delay") + "\n" + set("delay\\fdbk", "70") + "\n" + set("delay\\mix", "50") + "\n";
  text += save("delay");
  text += set("output\\pst\\level", "10") + "\n" + save("delay10");
  text += load("hall");
  char at[32];
  for (const Change& c : kChanges) {
    if (c.from > 0) {
      std::snprintf(at, sizeof at, "@%.3f\n", c.from);
      text += at + load(c.preset);
    }
    std::snprintf(at, sizeof at, "@%.3f\n", c.at);
    text += at + load(std::string(c.preset) + "10");
  }
  return text;
}

}  // namespace

TEST(TailThroughLevelChange, RisesWithoutAStep) {
  TempDir dir;
  const std::vector<float> tone = twoPartialTone(kSeconds);
  ASSERT_TRUE(writeStereoWav(dir.file("in.wav"), tone, std::vector<float>(tone.size(), 0.0f)));
  writeFile(dir.file("lines.txt"), script());

  const Result run = render({dir.file("in.wav"), dir.file("out.wav"), dir.file("lines.txt")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("W (render)"), std::string::npos) << run.output;

  for (int channel : {0, 1}) {
    const std::vector<float> out = readStereoChannel(dir.file("out.wav"), channel);
    ASSERT_EQ(out.size(), tone.size());
    for (const Change& c : kChanges) {
      const float before = largestStep(out, c.at - 0.450, c.at - kAround);
      const float after = largestStep(out, c.at + 2 * kAround, c.at + 0.450);
      const float change = largestStep(out, c.at - kAround, c.at + kAround);
      // The delay's repeats stay on the side of the input that plays.
      if (channel == 1 && before < 1e-3f) continue;
      ASSERT_GT(before, 1e-3f) << c.name << " plays";
      EXPECT_GT(peak(out, c.at + 0.2, c.at + 0.45), 2.5f * peak(out, c.at - 0.25, c.at)) << c.name << ": +10 dB";
      EXPECT_LE(change, kLargestRatio * std::max(before, after))
          << c.name << ", channel " << channel << ": " << change << " at the change, " << before << " before, " << after
          << " after";
      std::printf("%s, channel %d: largest step %.4f at the change, %.4f before, %.4f after\n", c.name, channel,
                  change, before, after);
    }
  }
}
