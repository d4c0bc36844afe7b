// The input scanner fed as the event thread feeds it: every 10 ms the frames of the last 10 ms
// (one per 200 us) with the time of the pass.
#include "app/InputScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kPassUs = 10 * kMs;
constexpr int64_t kFrameUs = 200;
constexpr int kIdleFrames = 150000;  // 30 s of frames at 5000 per second

struct Change {
  int64_t atUs;
  int bit;
  bool level;
};

// A panel's inputs over time.
struct Timeline {
  std::vector<Change> changes;

  Timeline& press(int bit, int64_t fromMs, int64_t toMs) {
    changes.push_back({fromMs * kMs, bit, true});
    changes.push_back({toMs * kMs, bit, false});
    return *this;
  }
  // Contact bounce: the level flips every `everyMs` from `fromMs` and ends released.
  Timeline& bounce(int bit, int64_t fromMs, int flips, int64_t everyMs) {
    for (int i = 0; i < flips; ++i) changes.push_back({(fromMs + i * everyMs) * kMs, bit, i % 2 == 0});
    changes.push_back({(fromMs + flips * everyMs) * kMs, bit, false});
    return *this;
  }
  // Contact states A * 2 + B of an encoder (wired as with the direction flag clear), one every
  // 2 ms from `fromMs`.
  Timeline& contacts(int encoder, int64_t fromMs, std::vector<int> states) {
    const auto bits = InputScanner::encoderBits[encoder];
    for (size_t i = 0; i < states.size(); ++i) {
      const int64_t at = (fromMs + 2 * static_cast<int64_t>(i)) * kMs;
      changes.push_back({at, bits.a, (states[i] & 2) != 0});
      changes.push_back({at, bits.b, (states[i] & 1) != 0});
    }
    return *this;
  }
  // Whole detents: A leads (00, 10, 11, 01, 00) for positive counts.
  Timeline& turn(int encoder, int64_t fromMs, int detents) {
    std::vector<int> states;
    const int forward[4] = {2, 3, 1, 0}, backward[4] = {1, 3, 2, 0};
    for (int d = 0; d < std::abs(detents); ++d)
      for (int s : detents > 0 ? forward : backward) states.push_back(s);
    return contacts(encoder, fromMs, states);
  }
};

struct Code {
  int code;
  int64_t atUs;
};

// Runs the scanner over `durationMs` of the timeline.
std::vector<Code> scan(Timeline timeline, int64_t durationMs, bool reversed = false) {
  std::vector<Code> codes;
  int64_t now = 0;
  InputScanner scanner([&](int code) { codes.push_back({code, now}); }, kIdleFrames);
  std::stable_sort(timeline.changes.begin(), timeline.changes.end(),
                   [](const Change& a, const Change& b) { return a.atUs < b.atUs; });
  size_t next = 0;
  uint32_t inputs = 0;
  for (now = kPassUs; now <= durationMs * kMs; now += kPassUs) {
    for (int64_t frame = now - kPassUs; frame < now; frame += kFrameUs) {
      while (next < timeline.changes.size() && timeline.changes[next].atUs <= frame) {
        const Change& c = timeline.changes[next++];
        inputs = c.level ? inputs | (1u << c.bit) : inputs & ~(1u << c.bit);
      }
      scanner.scan(inputs, now, reversed);
    }
  }
  return codes;
}

std::vector<int> codesOf(const std::vector<Code>& codes) {
  std::vector<int> out;
  for (const Code& c : codes) out.push_back(c.code);
  return out;
}

constexpr int fs1 = InputScanner::footswitch1Bit, fs2 = InputScanner::footswitch2Bit,
              fs3 = InputScanner::footswitch3Bit, browse = InputScanner::browseBit,
              btn5 = InputScanner::button5Bit;

struct Scenario {
  const char* name;
  Timeline timeline;
  int64_t durationMs;
  bool reversed;
  std::vector<int> codes;
};

TEST(InputScanner, Scenarios) {
  const Scenario scenarios[] = {
      {"bounce shorter than 50 ms", Timeline().bounce(fs1, 100, 6, 7), 500, false, {}},
      {"press of 30 ms", Timeline().press(fs1, 100, 130), 500, false, {}},
      {"footswitch 1 held 2 s", Timeline().press(fs1, 100, 2100), 2500, false, {16, 18, 19}},
      {"footswitch 1 held 1 s", Timeline().press(fs1, 100, 1100), 1500, false, {16, 17}},
      {"footswitch 2 held 1 s", Timeline().press(fs2, 100, 1100), 1500, false, {46, 47}},
      {"footswitch 3 held 2 s", Timeline().press(fs3, 100, 2100), 2500, false, {246, 248, 249}},
      {"footswitch held 5 s, one hold code", Timeline().press(fs3, 100, 5100), 5500, false, {246, 248, 249}},
      {"footswitches 1 and 2 together 0.5 s", Timeline().press(fs1, 100, 600).press(fs2, 100, 600), 1000, false,
       {50}},
      {"footswitches 2 and 3 together 0.5 s", Timeline().press(fs2, 100, 600).press(fs3, 105, 600), 1000, false,
       {51}},
      {"footswitch 1 first, then 2 joins", Timeline().press(fs1, 100, 700).press(fs2, 300, 650), 1200, false, {16, 50}},
      {"pair held 2 s sends nothing", Timeline().press(fs1, 100, 2100).press(fs2, 100, 2100), 2500, false, {}},
      {"BROWSE short", Timeline().press(browse, 100, 400), 800, false, {12, 13}},
      {"BROWSE long", Timeline().press(browse, 100, 1800), 2000, false, {12, 14, 15}},
      {"button 5 short", Timeline().press(btn5, 100, 300), 800, false, {442, 443}},
      {"main encoder one detent", Timeline().turn(0, 100, 1), 500, false, {10}},
      {"main encoder one detent back", Timeline().turn(0, 100, -1), 500, false, {11}},
      {"main encoder, flag set", Timeline().turn(0, 100, 1), 500, true, {11}},
      {"main encoder back, flag set", Timeline().turn(0, 100, -1), 500, true, {10}},
      {"encoder 2 three detents", Timeline().turn(1, 100, 3), 500, false, {40, 40, 40}},
      {"encoder 4 two detents back, flag set", Timeline().turn(3, 100, -2), 500, true, {340, 340}},
      {"encoder 5 there and back", Timeline().turn(4, 100, 1).turn(4, 200, -1), 500, false, {440, 441}},
      // 00 -> 10, then both contacts change (10 -> 01): the count starts again, and the two valid
      // steps after it are not a detent.
      {"skipped state", Timeline().contacts(0, 100, {2, 1, 0, 2}), 500, false, {}},
      {"same steps without the skip", Timeline().contacts(0, 100, {2, 3, 1, 0}), 500, false, {10}},
      // Half a detent, a rest of 3 s, then the other half: no detent.
      {"half detents 3 s apart", Timeline().contacts(0, 100, {2, 3}).contacts(0, 3200, {1, 0}), 3500, false, {}},
  };
  for (const Scenario& s : scenarios) EXPECT_EQ(codesOf(scan(s.timeline, s.durationMs, s.reversed)), s.codes) << s.name;
}

TEST(InputScanner, HoldCodeAtTheLongPressTimeAndPressAfterDebounce) {
  auto codes = scan(Timeline().press(fs1, 100, 2100), 2500);
  ASSERT_EQ(codesOf(codes), (std::vector<int>{16, 18, 19}));
  // Timing has the 10 ms granularity of the scan.
  EXPECT_GE(codes[0].atUs, 150 * kMs);
  EXPECT_LE(codes[0].atUs, 170 * kMs);
  EXPECT_GE(codes[1].atUs - codes[0].atUs, 1500 * kMs);
  EXPECT_LE(codes[1].atUs - codes[0].atUs, 1520 * kMs);
}

TEST(InputScanner, IdleAfter30sAndEvery30sWhileNothingChanges) {
  auto codes = scan(Timeline(), 61000);
  ASSERT_EQ(codesOf(codes), (std::vector<int>{3, 3}));
  EXPECT_NEAR(codes[0].atUs, 30000 * kMs, 20 * kMs);
  EXPECT_NEAR(codes[1].atUs, 60000 * kMs, 20 * kMs);

  // A button tap at 20 s starts the wait again; footswitches do not count.
  codes = scan(Timeline().press(browse, 20000, 20200).press(fs1, 40000, 40200), 55000);
  ASSERT_EQ(codesOf(codes), (std::vector<int>{12, 13, 16, 17, 3}));
  EXPECT_NEAR(codes[4].atUs, 50200 * kMs, 20 * kMs);
}

TEST(InputScanner, InputsHeldAtTheFirstScanAreTheirRestLevels) {
  // Footswitch 1 reads 1 from the start: releasing it is its press.
  Timeline t;
  t.changes.push_back({0, fs1, true});
  t.changes.push_back({300 * kMs, fs1, false});
  t.changes.push_back({600 * kMs, fs1, true});
  EXPECT_EQ(codesOf(scan(t, 1000)), (std::vector<int>{16, 17}));
}

}  // namespace
