// A note that starts after exact digital silence (a WAV file, a USB stream, a muted source) comes
// out as the same note does after a -120 dB floor: with every block at its default, which is off,
// nothing in the chain may fade it in or otherwise shape its start. The steady low tone starts at
// 0.3 s on input 1 (input 2 silent, its dry path at 0), after exact zeros in one render and after a
// -120 dB floor in the other; over the first 20 ms of the note the two outputs differ by at most
// 1 % of the note's peak there.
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

constexpr double kNoteStarts = 0.3;
constexpr double kSeconds = 0.4;
constexpr double kMeasured = 0.020;
constexpr double kFloor = 1e-6;  // -120 dB full scale

// 0.2 at 110 Hz and 0.1 at 165 Hz from kNoteStarts; before it exact zeros, or a floor at `floor`
// (a 1 kHz tone, so that every sample but a few is above zero).
std::vector<float> input(double floor) {
  std::vector<float> x(at(kSeconds), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (i < at(kNoteStarts)) {
      x[i] = static_cast<float>(floor * std::sin(2 * M_PI * 1000 * t));
    } else {
      const double n = t - kNoteStarts;
      x[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 110 * n) + 0.1 * std::sin(2 * M_PI * 165 * n));
    }
  }
  return x;
}

}  // namespace

TEST(FirstNoteAfterSilence, ComesOutAsAfterANoiseFloor) {
  TempDir dir;
  const std::vector<float> silent(at(kSeconds), 0.0f);
  ASSERT_TRUE(writeStereoWav(dir.file("zeros.wav"), input(0.0), silent));
  ASSERT_TRUE(writeStereoWav(dir.file("floor.wav"), input(kFloor), silent));
  writeFile(dir.file("lines.txt"), set("output\\aux", "0") + "\n");

  const std::vector<Result> runs =
      renderTogether({{dir.file("zeros.wav"), dir.file("out-zeros.wav"), dir.file("lines.txt")},
                      {dir.file("floor.wav"), dir.file("out-floor.wav"), dir.file("lines.txt")}});
  for (const Result& r : runs) {
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("W (render)"), std::string::npos) << r.output;
  }

  const size_t start = at(kNoteStarts);
  for (int channel : {0, 1}) {
    SCOPED_TRACE(channel);
    const std::vector<float> zeros = readStereoChannel(dir.file("out-zeros.wav"), channel);
    const std::vector<float> floor = readStereoChannel(dir.file("out-floor.wav"), channel);
    ASSERT_EQ(zeros.size(), at(kSeconds));
    ASSERT_EQ(floor.size(), zeros.size());
    const float note = peak(floor, kNoteStarts, kNoteStarts + kMeasured);
    ASSERT_GT(note, 0.05f) << "the note is heard";
    float worst = 0.0f;
    for (size_t i = start; i < at(kNoteStarts + kMeasured); ++i) worst = std::max(worst, std::fabs(zeros[i] - floor[i]));
    // The note's own start: the first sample past its zero phase, then 15 and 100 samples later.
    std::printf("ch%d: after zeros / after the floor: %.4f at the note's first sample, %.4f 15 samples later, %.4f "
                "100 samples later; largest difference %.2f %% of the note's peak\n",
                channel, zeros[start + 1] / floor[start + 1], zeros[start + 16] / floor[start + 16],
                zeros[start + 101] / floor[start + 101], 100.0 * worst / note);
    EXPECT_LE(worst, 0.01f * note);
  }
}
