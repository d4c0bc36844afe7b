// A line a client can repeat with a different text each time: never a count under another text,
// never more than a few lines a period, and nothing held back once the period is over.
#include <gtest/gtest.h>

#include <string>

#include "porting/RepeatedLine.h"

namespace {
constexpr int64_t kPeriod = 1000000;

// What `step` prints.
template <typename Step>
std::string printed(Step step) {
  testing::internal::CaptureStdout();
  step();
  return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(RepeatedLine, EachTextIsToldWithItsOwnCountAndAFloodOfTextsStaysAFewLines) {
  RepeatedLine line(kPeriod, "start: another size");
  EXPECT_EQ(printed([&] { line.occurred("start: 2", 0); }), "start: 2\n");
  // Within the period: held back, each text apart, and nothing told until the period is over.
  EXPECT_EQ(printed([&] {
              line.occurred("start: 3", 10);
              line.occurred("start: 3", 20);
              line.occurred("start: 2", 30);
              line.flush(kPeriod - 1);
            }),
            "");
  EXPECT_EQ(printed([&] { line.flush(kPeriod); }), "start: 3 (2 times)\nstart: 2\n");
  EXPECT_EQ(printed([&] { line.flush(3 * kPeriod); }), "");

  // A hundred texts in a period: the first at once, then the first few apart and the rest in one
  // line that names none of them.
  std::string out = printed([&] {
    for (int i = 0; i < 100; ++i) line.occurred("start: " + std::to_string(1000 + i), 4 * kPeriod + i);
  });
  EXPECT_EQ(out, "start: 1000\n");
  out = printed([&] { line.flush(5 * kPeriod); });
  std::string expected;
  for (size_t i = 1; i <= RepeatedLine::kTexts; ++i) expected += "start: " + std::to_string(1000 + i) + "\n";
  expected += "start: another size (" + std::to_string(99 - RepeatedLine::kTexts) + " times)\n";
  EXPECT_EQ(out, expected);
}
