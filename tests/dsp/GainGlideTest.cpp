// Gains that glide: taken at once before anything was heard, then reached over kSamples in equal
// steps; a new aim during a glide goes on from the gain heard, never jumping; the same aim again
// changes nothing; settle() puts the gains at their aim at once.
#include "dsp/GainGlide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
using Glide = GainGlide<2>;

// The gains of value 0 over `buffers` buffers.
std::vector<float> play(Glide& glide, int buffers) {
  std::vector<float> out;
  for (int b = 0; b < buffers; ++b) {
    float g[2][Glide::kFrames];
    glide.next(g);
    for (float x : g[0]) out.push_back(x);
  }
  return out;
}

float largestStep(const std::vector<float>& x, float from) {
  float most = std::fabs(x[0] - from);
  for (size_t i = 1; i < x.size(); ++i) most = std::max(most, std::fabs(x[i] - x[i - 1]));
  return most;
}
}  // namespace

TEST(GainGlide, ReachesEachNewAimWithoutAJump) {
  Glide glide({1.0f, 0.0f});
  const float first[2] = {0.5f, 2.0f};
  glide.aim(first);
  EXPECT_FALSE(glide.gliding()) << "nothing heard yet: taken at once";
  EXPECT_EQ(play(glide, 1), std::vector<float>(16, 0.5f));

  const float louder[2] = {1.5f, 2.0f};
  glide.aim(louder);
  const std::vector<float> up = play(glide, 4);
  EXPECT_NEAR(largestStep(up, 0.5f), 1.0f / Glide::kSamples, 1e-6f);
  EXPECT_TRUE(glide.gliding());
  // Half-way up the aim falls back below where the gain is: it turns there, without a step.
  const float heard = glide.heard(0);
  const float quieter[2] = {0.25f, 2.0f};
  glide.aim(quieter);
  glide.aim(quieter);
  const std::vector<float> down = play(glide, Glide::kSamples / Glide::kFrames + 1);
  EXPECT_NEAR(largestStep(down, heard), (heard - 0.25f) / Glide::kSamples, 1e-6f);
  EXPECT_EQ(down[Glide::kSamples - 1], 0.25f) << "exactly the aim at the end of the glide";
  EXPECT_EQ(down.back(), 0.25f);
  EXPECT_FALSE(glide.gliding());

  float g[2][Glide::kFrames];
  glide.next(g);
  EXPECT_EQ(g[1][0], 2.0f) << "a value whose aim stayed never moved";
  glide.aim(first);
  glide.settle();
  EXPECT_EQ(play(glide, 1), std::vector<float>(16, 0.5f)) << "settled: at the aim at once";
}
