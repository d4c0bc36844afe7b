// The engine against the reference vectors in nam-golden: 4800 samples (a 110 Hz sine, then
// noise) through three example models, prewarmed or cold, with the fast or the exact tanh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "NamFixtures.h"

using namespace namtest;

namespace {

struct GoldenCase {
  const char* model;
  const char* reference;  // suffix of the output file
  bool prewarm;
  bool fastTanh;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.model << c.reference; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesReferenceInSixteenSampleBlocks) {
  const GoldenCase& c = GetParam();
  NeuralAudio::ModelOptions options;
  options.fastTanh = c.fastTanh;
  auto model = load(readText(goldenPath(std::string(c.model) + ".nam")), options);
  ASSERT_NE(model, nullptr);
  if (c.prewarm) model->Prewarm();
  const std::vector<float> in = readFloats(goldenPath(std::string(c.model) + ".in.f32"));
  const std::vector<float> expected = readFloats(goldenPath(std::string(c.model) + c.reference));
  ASSERT_EQ(in.size(), 4800u);
  ASSERT_EQ(expected.size(), 4800u);
  const std::vector<float> out = run(*model, in, 16);
  const float worst = maxDifference(out, expected);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", worst);
  RecordProperty("max_difference", text);
  EXPECT_LE(worst, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Models, Golden,
    ::testing::Values(GoldenCase{"wavenet", ".out.f32", true, true},
                      GoldenCase{"wavenet", ".out_exact_tanh.f32", true, false},
                      GoldenCase{"wavenet", ".out_noprewarm.f32", false, true},
                      GoldenCase{"lstm", ".out.f32", true, true},
                      GoldenCase{"lstm", ".out_exact_tanh.f32", true, false},
                      GoldenCase{"lstm", ".out_noprewarm.f32", false, true},
                      GoldenCase{"wavenet_a1_standard", ".out.f32", true, true},
                      GoldenCase{"wavenet_a1_standard", ".out_exact_tanh.f32", true, false},
                      GoldenCase{"wavenet_a1_standard", ".out_noprewarm.f32", false, true}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) {
      std::string name = std::string(info.param.model) + (info.param.prewarm ? "" : "_cold") +
                         (info.param.fastTanh ? "" : "_exact");
      return name;
    });

}  // namespace
