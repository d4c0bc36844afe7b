// Float nodes: text conversions, slider law both ways, encoder steps, clamping roads, display
// text, hooks and the stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <string>

#include "TreeHelpers.h"
#include "nodes/NodeFloat.h"

namespace {

struct FloatTree : Tree {
  // The noise gate's threshold, a shaped delay time and an inverted cut frequency.
  NodeFloat* thr = new NodeFloat(root, "thr", "Threshold", -100, -20, -60, "dB", 0.5f, false);
  NodeFloat* time = new NodeFloat(root, "time", "Time", 20, 500, 50, "ms", 0.1f, false, 2);
  NodeFloat* cut = new NodeFloat(root, "cut", "Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0);
};

TEST(NodeFloat, FromStringAcceptsNumbersInRangeOnly) {
  struct Case {
    const char* text;
    bool accepted;
    float after;  // value after the write, starting from -60
  } cases[] = {
      {"-50", true, -50},
      {"  -50.5", true, -50.5f},          // leading blanks skipped
      {"-4.5e1", true, -45},              // exponent form
      {"-30,\"style\":\"x\"", true, -30},  // trailing members ignored
      {"-20", true, -20},                 // max itself
      {"-100", true, -100},               // min itself
      {"-60", false, -60},                // unchanged
      {"-19.99", false, -60},             // above max
      {"-120", false, -60},               // below min
      {"abc", false, -60},
      {"", false, -60},
      {"\"-50\"", false, -60},            // quoted
      {"1e60", false, -60},               // overflow
      {"-1e-60", false, -60},             // underflow
      {"inf", false, -60},
      {"nan", true, -100},                // not-a-number stores min
  };
  for (const Case& c : cases) {
    FloatTree t;
    HookCounter::clear();
    t.thr->setOnChange(HookCounter::hook);
    int64_t before = t.thr->getTime();
    EXPECT_EQ(t.thr->fromString(c.text), c.accepted) << c.text;
    EXPECT_EQ(t.thr->getValue(), c.after) << c.text;
    EXPECT_EQ(HookCounter::of(t.thr), c.accepted ? 1 : 0) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(t.thr->getTime(), before) << c.text;
    }
  }
  FloatTree t;
  t.thr->fromString("-100");
  EXPECT_FALSE(t.thr->fromString("nan"));  // min already
}

TEST(NodeFloat, SetValueAndResetClamp) {
  FloatTree t;
  HookCounter::clear();
  t.thr->setOnChange(HookCounter::hook);
  EXPECT_TRUE(t.thr->setValue(1000));
  EXPECT_EQ(t.thr->getValue(), -20);
  EXPECT_FALSE(t.thr->setValue(1000));
  EXPECT_TRUE(t.thr->setValue(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(t.thr->getValue(), -100);
  EXPECT_TRUE(t.thr->setValue(-1e9f) == false);  // already min
  EXPECT_EQ(HookCounter::of(t.thr), 2);
  t.thr->reset();
  EXPECT_EQ(t.thr->getValue(), -60);
  t.thr->reset();  // unchanged: no notice
  EXPECT_EQ(HookCounter::of(t.thr), 3);

  // A default outside the range resets to the nearest end, and is still reported as constructed.
  NodeFloat odd(nullptr, "odd", "Odd", 0, 10, 50, "", 0.5f, false);
  odd.setValue(3);
  odd.reset();
  EXPECT_EQ(odd.getValue(), 10);
  EXPECT_NE(odd.getDescription().find("\"def\":50.000000"), std::string::npos);
}

TEST(NodeFloat, SliderLawBothWays) {
  struct Case {
    float min, max, shape;
    float position;
    float value;
  } cases[] = {
      {-100, -20, 0.5f, 0.5f, -60},
      {-100, -20, 0.5f, 0, -100},
      {-100, -20, 0.5f, 1, -20},
      {-100, -20, 0.495f, 0.25f, -80},  // within 0.49..0.51 is linear
      {20, 500, 0.1f, 0.5f, 68},        // K = 81: 20 + 480 * (9 - 1) / 80
      {20, 500, 0.1f, 0, 20},
      {20, 500, 0.1f, 1, 500},
      {0, 80, 0.9f, 0.5f, 72},          // above 0.5 the fine end is the top: 80 - 8
  };
  for (const Case& c : cases) {
    NodeFloat n(nullptr, "n", "N", c.min, c.max, c.min, "", c.shape, false);
    n.fromSlider(c.position);
    EXPECT_NEAR(n.getValue(), c.value, 1e-4f) << c.shape << " @ " << c.position;
    EXPECT_NEAR(n.toSlider(), c.position, 1e-5f) << c.shape << " @ " << c.position;
  }
}

TEST(NodeFloat, SliderPositionsAreClampedAndNotANumberIsTheTop) {
  struct Case {
    float position;
    float value;
  } cases[] = {{-0.5f, -100}, {1.5f, -20}, {std::nanf(""), -20}};
  for (const Case& c : cases) {
    FloatTree t;
    t.thr->fromSlider(c.position);
    EXPECT_EQ(t.thr->getValue(), c.value) << c.position;
  }
}

TEST(NodeFloat, InvertedSliderRunsFromMaxToMin) {
  FloatTree t;
  t.cut->fromSlider(0);
  EXPECT_EQ(t.cut->getValue(), 20000);
  t.cut->fromSlider(1);
  EXPECT_EQ(t.cut->getValue(), 2000);
  t.cut->fromSlider(0.25f);
  EXPECT_EQ(t.cut->getValue(), 15500);
  EXPECT_NEAR(t.cut->toSlider(), 0.75f, 1e-6f);  // reported without the inversion
  EXPECT_TRUE(t.cut->isInverted());
}

TEST(NodeFloat, BrokenShapeIsRepairedAtTheFirstSliderMove) {
  for (float shape : {0.0f, 1.2f, -3.0f}) {
    NodeFloat n(nullptr, "n", "N", 0, 100, 25, "", shape, false);
    EXPECT_FLOAT_EQ(n.toSlider(), 0.25f) << shape;  // linear before
    n.fromSlider(0.75f);
    EXPECT_FLOAT_EQ(n.getValue(), 75) << shape;
    EXPECT_FLOAT_EQ(n.toSlider(), 0.75f) << shape;
    EXPECT_NE(n.getDescription().find(",\"shape\":0.500000,"), std::string::npos) << shape;
  }
}

TEST(NodeFloat, EncoderStepsFiftyAcrossTheRange) {
  FloatTree t;
  t.thr->edit(true);
  EXPECT_NEAR(t.thr->getValue(), -58.4f, 1e-4f);
  t.thr->edit(false);
  EXPECT_NEAR(t.thr->getValue(), -60, 1e-4f);

  t.time->setValue(20);
  for (int i = 0; i < 25; ++i) t.time->edit(true);
  EXPECT_NEAR(t.time->getValue(), 68, 0.01f);  // halfway on the shaped law is 68 ms
  for (int i = 0; i < 40; ++i) t.time->edit(true);
  EXPECT_EQ(t.time->getValue(), 500);

  // Up on an inverted node moves toward the minimum.
  t.cut->edit(true);
  EXPECT_NEAR(t.cut->getValue(), 20000 - 360, 0.01f);
}

TEST(NodeFloat, SliderMovesAlwaysNotify) {
  FakeClock clock(100);
  FloatTree t;
  HookCounter::clear();
  t.thr->setOnChange(HookCounter::hook);
  t.thr->setValue(-20);
  clock.set(200);
  t.thr->edit(true);  // stays at the top, still stamped
  EXPECT_EQ(t.thr->getValue(), -20);
  EXPECT_EQ(t.thr->getTime(), 200);
  t.thr->fromSlider(1);
  EXPECT_EQ(HookCounter::of(t.thr), 3);
}

TEST(NodeFloat, DisplayText) {
  struct Case {
    float min, max, value;
    const char* unit;
    int decimals;
    const char* text;
  } cases[] = {
      {-100, -20, -60, "dB", -1, "-60.00 dB"},
      {-100, -20, -60, "dB", 0, "-60 dB"},
      {-100, -20, -60, "dB", 7, "-60.00 dB"},   // out of 0..5: the standard two
      {-100, -20, -60, "dB", -5, "-60.00 dB"},
      {0, 1, 0.123456f, "", 5, "0.12346"},
      {0, 1, 0.5f, "", -1, "0.50"},
      {-1e30f, 1e30f, -1e30f, "Hz", 5,          // far wider than any range the unit builds
       "-1000000015047466219876688855040.00000 Hz"},
      {0, 3.4e38f, 3.4e38f, "", 2, "339999995214436424907732413799364296704.00"},
  };
  for (const Case& c : cases) {
    NodeFloat n(nullptr, "n", "N", c.min, c.max, c.value, c.unit, 0.5f, false, c.decimals);
    EXPECT_EQ(n.toString(), c.text);
  }
}

TEST(NodeFloat, NumbersPrintAsPrintfDoes) {
  // Node lines and display texts must keep the exact "%f" and "%.*f" output clients know.
  const float max = std::numeric_limits<float>::max();
  std::vector<float> values = {0.0f, -0.0f, 0.125f, 0.375f, 2.5f, 1e-7f, -5e-7f, 0.0000005f,
                               -60, 68, 1234.5678f, max, -max, std::numeric_limits<float>::min()};
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    uint32_t bits = static_cast<uint32_t>(random());
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<float>(static_cast<int>(random() % 2000000) - 1000000) / 1024.0f);
  }
  char expected[128];
  for (float v : values) {
    for (int decimals = -1; decimals <= 5; ++decimals) {
      NodeFloat n(nullptr, "n", "N", -max, max, v, "", 0.5f, false, decimals);
      snprintf(expected, sizeof(expected), "%.*f", decimals < 0 ? 2 : decimals,
               static_cast<double>(v));
      ASSERT_EQ(n.toString(), expected) << v << " " << decimals;
    }
    NodeFloat n(nullptr, "n", "N", -max, max, v, "", 0.5f, false);
    snprintf(expected, sizeof(expected), "\"value\":%f", static_cast<double>(v));
    ASSERT_EQ(n.getValueJSON(), expected) << v;
  }
}

TEST(NodeFloat, DecimalsMember) {
  struct Case {
    int decimals;
    const char* tail;
  } cases[] = {{-1, ",\"inv\":0"}, {7, ",\"inv\":0"}, {0, ",\"inv\":0,\"dec\":0"}, {5, ",\"inv\":0,\"dec\":5"}};
  for (const Case& c : cases) {
    NodeFloat n(nullptr, "n", "N", 0, 1, 0, "", 0.5f, false, c.decimals);
    std::string description = n.getDescription();
    EXPECT_EQ(description.substr(description.size() - strlen(c.tail)), c.tail) << c.decimals;
  }
  NodeFloat plain(nullptr, "n", "N", 0, 1, 0, "", 0.5f, false);
  EXPECT_EQ(plain.getDescription(),
            ",\"min\":0.000000,\"max\":1.000000,\"def\":0.000000,\"unit\":\"\",\"shape\":0.500000,"
            "\"inv\":0");
}

std::string bytes(float value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

TEST(NodeFloat, StoredValuePassesTheNodesChecks) {
  FloatTree t;
  int size = 0;
  EXPECT_NE(t.thr->getStorageData(&size), nullptr);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(t.thr->copyStorageData(), bytes(-60));
  struct Case {
    std::string file;
    bool taken;
    float value;
  } cases[] = {
      {bytes(-42.5f), true, -42.5f},
      {bytes(-20), true, -20},
      {bytes(5), false, -20},                                          // clamped
      {bytes(-500), false, -100},
      {bytes(std::numeric_limits<float>::quiet_NaN()), false, -60},    // default
      {bytes(std::numeric_limits<float>::infinity()), false, -60},
      {std::string(5, '\0'), false, -60},                              // too long
  };
  for (const Case& c : cases) {
    FloatTree n;
    HookCounter::clear();
    n.thr->setOnChange(HookCounter::hook);
    EXPECT_EQ(n.thr->restoreStorageData(c.file), c.taken);
    EXPECT_EQ(n.thr->getValue(), c.value);
    EXPECT_EQ(HookCounter::of(n.thr), 0);  // loading never notifies
  }
  // A shorter file fills the low bytes; the rest reads as zero.
  NodeFloat wide(nullptr, "w", "W", -1e9f, 1e9f, 0, "", 0.5f, false);
  float expected = 0;
  std::memcpy(&expected, "\x01\x02", 2);
  EXPECT_TRUE(wide.restoreStorageData(std::string("\x01\x02", 2)));
  EXPECT_EQ(wide.getValue(), expected);
}

}  // namespace
