#include "ui/Glcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ui/GlcdChart.h"

namespace {

class GlcdTest : public ::testing::Test {
 protected:
  void SetUp() override { glcd_initialize(); }
  int setPixels() const {
    int n = 0;
    for (int x = 0; x < 128; ++x)
      for (int y = 0; y < 64; ++y) n += glcd_getPixel(uint8_t(x), uint8_t(y));
    return n;
  }
  std::vector<uint8_t> snapshot() const { return std::vector<uint8_t>(glcd_buffer, glcd_buffer + 1024); }
};

TEST_F(GlcdTest, BufferLayoutAndModes) {
  glcd_drawPixel(0, 0, 1);
  EXPECT_EQ(glcd_buffer[127 * 8], 0x01);
  glcd_drawPixel(127, 63, 1);
  EXPECT_EQ(glcd_buffer[7], 0x80);
  glcd_drawPixel(5, 10, 1);
  EXPECT_EQ(glcd_buffer[(127 - 5) * 8 + 1], 0x04);

  struct Case {
    uint8_t before, mode, after;  // the byte of rows 8..15 of column 3 around a pixel at row 9
  } cases[] = {
      {0x00, 1, 0x02}, {0x02, 0, 0x00}, {0xFF, 0, 0xFD}, {0x02, 2, 0x00}, {0x00, 2, 0x02},
      {0x00, 3, 0xFC},  // the seven rows below the pixel inverted, the pixel left
      {0x00, 255, 0x00}, {0x00, 7, 0x02},
  };
  for (const Case& c : cases) {
    glcd_initialize();
    glcd_buffer[(127 - 3) * 8 + 1] = c.before;
    glcd_drawPixel(3, 9, c.mode);
    EXPECT_EQ(glcd_buffer[(127 - 3) * 8 + 1], c.after) << int(c.mode) << " on " << int(c.before);
  }
  glcd_clear(true);
  EXPECT_EQ(setPixels(), 128 * 64);
  glcd_clear(false);
  EXPECT_EQ(setPixels(), 0);
}

TEST_F(GlcdTest, StripsSpanTwoPagesAndWrapBelowTheBottom) {
  glcd_writeByteBufferedAt(10, 5, 0xFF, 1);  // rows 5..12
  for (int y = 0; y < 16; ++y) EXPECT_EQ(glcd_getPixel(10, uint8_t(y)), y >= 5 && y <= 12) << y;
  glcd_initialize();
  glcd_writeByteBufferedAt(10, 60, 0xFF, 1);  // rows 60..63, then 0..3 of page 0
  for (int y : {60, 61, 62, 63, 0, 1, 2, 3}) EXPECT_TRUE(glcd_getPixel(10, uint8_t(y))) << y;
  EXPECT_FALSE(glcd_getPixel(10, 4));
  EXPECT_FALSE(glcd_getPixel(10, 59));
  glcd_initialize();
  glcd_writeByteBufferedAt(130, 0, 0x01, 1);  // x wraps with AND 127
  EXPECT_TRUE(glcd_getPixel(2, 0));
}

TEST_F(GlcdTest, ShapesCoverTheirPixels) {
  glcd_fillRect(20, 10, 10, 5, 1);  // corners in any order, both included
  EXPECT_EQ(setPixels(), 11 * 6);
  glcd_initialize();
  glcd_drawRect(10, 10, 20, 15, 1);
  EXPECT_EQ(setPixels(), 2 * 11 + 2 * 4);
  glcd_initialize();
  glcd_drawLine(0, 0, 10, 5, 1);
  EXPECT_EQ(setPixels(), 11);
  EXPECT_TRUE(glcd_getPixel(0, 0));
  EXPECT_TRUE(glcd_getPixel(10, 5));
  glcd_initialize();
  glcd_fillCircle(30, 30, 5, 2);  // inverting draws each pixel once
  int filled = setPixels();
  EXPECT_GT(filled, 70);
  EXPECT_LT(filled, 122);
  glcd_fillCircle(30, 30, 5, 2);
  EXPECT_EQ(setPixels(), 0);
  glcd_drawCircle(30, 30, 5, 1);
  EXPECT_TRUE(glcd_getPixel(35, 30));
  EXPECT_TRUE(glcd_getPixel(30, 25));
  EXPECT_FALSE(glcd_getPixel(30, 30));
}

TEST_F(GlcdTest, FontsCharsAndStrings) {
  // Outside the font: nothing drawn, x unchanged.
  EXPECT_EQ(glcd_drawChar2(10, 10, char(20), glcd_font_small, 1), 10);
  EXPECT_EQ(setPixels(), 0);
  // Mode 255 advances without drawing.
  EXPECT_EQ(glcd_drawChar2(10, 10, 'A', glcd_font_small, 255), 13);
  EXPECT_EQ(glcd_drawStringFont(10, 10, "AB", glcd_font_small, 255), 18);
  EXPECT_EQ(setPixels(), 0);
  EXPECT_EQ(glcd_drawString(10, 10, "AB", 1), 18);
  EXPECT_GT(setPixels(), 0);

  // A 12-row font: the second band's bytes sit in their high bits.
  static const uint8_t tall[] = {0, 0, 1, 12, 'x', 1, 0xFF, 0xF0};
  glcd_initialize();
  EXPECT_EQ(glcd_drawChar2(4, 0, 'x', tall, 1), 5);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(glcd_getPixel(4, uint8_t(y)), y < 12) << y;

  // A variable-width font: glyphs follow the width table.
  static const uint8_t var[] = {0, 10, 0, 8, 'a', 3, 1, 2, 3, 0x01, 0x02, 0x02, 0x04, 0x04, 0x04};
  glcd_initialize();
  EXPECT_EQ(glcd_drawChar2(0, 0, 'c', var, 1), 3);
  EXPECT_EQ(setPixels(), 3);
  EXPECT_TRUE(glcd_getPixel(2, 2));
  EXPECT_EQ(glcd_drawStringFont(0, 20, "abc", var, 1), 9);  // 1+1, 2+1, 3+1

  // Clipped strings.
  glcd_initialize();
  glcd_drawStringFontLimited(10, 0, 12, "WWW", glcd_font_small, 1);
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 8; ++y)
      if (glcd_getPixel(uint8_t(x), uint8_t(y))) {
        EXPECT_TRUE(x >= 10 && x <= 12) << x;
      }
  EXPECT_EQ(glcd_drawStringFontLimitedCut(10, 20, 17, "WWWW", glcd_font_small, 255), 18);

  // Right alignment ends at x and returns the width; trimming shows a window of the text.
  EXPECT_EQ(glcd_drawStringFontRightAligned(100, 0, "AB", glcd_font_small, 255), 8);
  auto width = [](const char* t) { return glcd_drawStringFont(0, 0, t, glcd_font_small, 255); };
  std::vector<uint8_t> a, b;
  struct Case {
    int pos;
    const char* shown;
  } trims[] = {{0, "ABC"}, {2, "CDE"}, {3, "ABC"}, {-1, "CDE"}};
  for (const Case& c : trims) {
    glcd_initialize();
    glcd_drawStringFontTrim(0, 0, 3, c.pos, "ABCDE", glcd_font_small, 1);
    a = snapshot();
    glcd_initialize();
    glcd_drawStringFont(0, 0, c.shown, glcd_font_small, 1);
    EXPECT_EQ(a, snapshot()) << c.pos;
  }
  EXPECT_EQ(width("AB"), 8);
}

TEST_F(GlcdTest, DigitFontsAndNumbers) {
  struct Case {
    char c;
    int index;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'A', 10}, {'z', 35}, {'Z', 35}, {' ', 36},
               {'_', 37}, {'-', 38}, {':', 39}, {'.', 40}, {'+', 41}, {'#', 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(getFontAddress(c.c), c.index * 3) << c.c;
    EXPECT_EQ(getBigFontAddress(c.c), c.index * 5) << c.c;
  }
  EXPECT_TRUE(isValue('5'));
  EXPECT_FALSE(isValue('a'));
  EXPECT_FALSE(isBigValue(' '));

  // A digit-font char clears its box first.
  glcd_fillRect(0, 0, 20, 20, 1);
  glcd_drawChar(5, 5, ' ', 1);
  for (int x = 4; x <= 8; ++x)
    for (int y = 4; y <= 11; ++y) EXPECT_FALSE(glcd_getPixel(uint8_t(x), uint8_t(y))) << x << "," << y;
  EXPECT_TRUE(glcd_getPixel(3, 5));

  glcd_initialize();
  EXPECT_EQ(glcd_drawHex(0, 10, 0xDEADBEEF, 1), 32);
  EXPECT_EQ(glcd_drawCharInt(0, 30, 7, 1), 12);
  EXPECT_EQ(glcd_drawInt(0, 50, -12, 255), 12);
  EXPECT_EQ(glcd_drawFloat(0, 50, 255, 3.14159f), 16);
  EXPECT_EQ(glcd_drawBigString(7, 0, "123", 1), 7);
}

TEST_F(GlcdTest, KnobAndOtherShapes) {
  EXPECT_EQ(glcd_drawPot(40, 30, 5, 1, 0, 1, 0.5f), 40);
  EXPECT_EQ(setPixels(), 0);
  glcd_drawPot(40, 30, 7, 1, 0, 1, 0.5f);  // pointer straight up to (40, 23)
  EXPECT_FALSE(glcd_getPixel(40, 25));
  EXPECT_TRUE(glcd_getPixel(45, 30));
  glcd_initialize();
  glcd_drawPot(40, 30, 7, 1, 0, 1, 7.0f);  // clamped to the last index: lower right
  EXPECT_FALSE(glcd_getPixel(44, 36));
  EXPECT_TRUE(glcd_getPixel(36, 36));
  glcd_initialize();
  glcd_drawVu(0, 0, 10, 21, 1, 0.0f, 0, -60);  // silence: frame only
  int frame = setPixels();
  glcd_drawVu(0, 0, 10, 21, 1, 1.0f, 0, -60);  // full scale: 20 rows of 3
  EXPECT_EQ(setPixels(), frame + 60);
  glcd_initialize();
  glcd_drawImage(nullptr, 0, 0, 8, 0, 1);
  static const uint8_t icon[4] = {0, 1, 1, 0};
  glcd_drawIcon(0, 0, icon, 2, false);
  EXPECT_TRUE(glcd_getPixel(0, 0));
  EXPECT_FALSE(glcd_getPixel(1, 0));
  std::vector<uint8_t> image(1024, 0);
  image[3 * 128 + 5] = 0x01;  // page 3, column 5: row 24
  glcd_initialize();
  glcd_drawFullImageOffset(image.data(), 2);
  EXPECT_TRUE(glcd_getPixel(7, 24));
  glcd_flushAll();
}

TEST_F(GlcdTest, KnobsAndBarsTakeNonFiniteValues) {
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    float min, max, value;
  } cases[] = {{0, 1, nan}, {0, 1, inf}, {0, 1, -inf}, {nan, 1, 0.5f}, {0, inf, 0.5f}, {-inf, inf, 0}};
  for (const Case& c : cases) {
    glcd_initialize();
    EXPECT_EQ(glcd_drawPot(40, 30, 7, 1, c.min, c.max, c.value), 57);
    EXPECT_EQ(glcd_drawPotLog(40, 30, 7, 1, c.min, c.max, c.value), 57);
    glcd_drawBar1(10, 50, 100, 56, 3, true, 1, c.min, c.max, c.value);
    glcd_drawVu(110, 0, 120, 21, 1, c.value, c.max, c.min);
    EXPECT_GT(setPixels(), 0);
  }
  // A value that is no number sits at the start: the knob's pointer at the lower left.
  glcd_initialize();
  glcd_drawPot(40, 30, 7, 1, 0, 1, nan);
  EXPECT_FALSE(glcd_getPixel(36, 36));
}

class GlcdChartTest : public GlcdTest {};

TEST_F(GlcdChartTest, ScaleFollowsRangesAndLimits) {
  float v[] = {30, 35, 25};
  struct Case {
    float ll, ul;
    bool useLl, useUl;
    float lr, ur;
    bool useLr, useUr;
    float min, max;
  } cases[] = {
      {0, 0, false, false, 0, 0, false, false, 25, 35},
      {0, 250, true, false, 20, 40, true, true, 20, 40},  // the array editor's settings
      {28, 32, true, true, 0, 0, false, false, 28, 32},
      {0, 0, false, false, 0, 30, false, true, 25, 35},  // the range only raises the maximum
  };
  for (const Case& c : cases) {
    GlcdChart chart;
    chart.setData(v, 3);
    chart.setSize(1, 18, 90, 55);
    chart.setYLimits(c.ll, c.ul, c.useLl, c.useUl);
    chart.setYRange(c.lr, c.ur, c.useLr, c.useUr);
    chart.draw(0, 2, 1);
    EXPECT_FLOAT_EQ(chart.getMin(), c.min);
    EXPECT_FLOAT_EQ(chart.getMax(), c.max);
  }
}

TEST_F(GlcdChartTest, DegenerateInputsDrawSafely) {
  float flat[] = {5, 5, 5};
  float zeros[] = {0, 0.5f, 1};
  struct Case {
    float* data;
    int count, first, last, options;
    bool useLower;
  } cases[] = {
      {nullptr, 3, 0, 2, 0, false}, {flat, 0, 0, 2, 0, false}, {flat, 3, 0, 2, 0, false},   // no data; flat
      {flat, 3, 1, 1, 0, false},    {zeros, 3, 0, 2, 2, false}, {zeros, 3, 0, 2, 2, true},  // one index; dB of 0
      {zeros, 3, 0, 2, 1, false},   {zeros, 3, 5, 9, 28, false}, {flat, 3, 2, 1, 4, false},  // log x; beyond the data
  };
  for (const Case& c : cases) {
    GlcdChart chart;
    chart.setData(c.data, c.count);
    chart.setSize(1, 18, 90, 55);
    chart.setYLimits(-40, 0, c.useLower, false);
    chart.setOptions(c.options);
    chart.draw(c.first, c.last, 0);
  }
  GlcdChart chart;
  chart.setData(zeros, 3);
  chart.setOptions(GlcdChart::Decibels);
  chart.setYLimits(-40, 0, true, false);
  chart.setSize(1, 18, 90, 55);
  chart.draw(0, 2);
  EXPECT_FLOAT_EQ(chart.getMin(), -40);
  glcd_initialize();
  chart.setData(nullptr, 3);
  chart.draw(0, 2);
  EXPECT_EQ(setPixels(), 0);
}

TEST_F(GlcdChartTest, NonFiniteValuesAreLeftOut) {
  const float nan = std::nanf("");
  float clean[] = {10, 20, 30, 40};
  float holes[] = {10, nan, 30, INFINITY, 40};
  GlcdChart a;
  a.setData(clean, 4);
  a.setSize(0, 10, 60, 40);
  a.draw(0, 3);
  GlcdChart b;
  b.setData(holes, 5);
  b.setSize(0, 10, 60, 40);
  glcd_initialize();
  b.draw(0, 4);
  EXPECT_FLOAT_EQ(b.getMin(), 10);
  EXPECT_FLOAT_EQ(b.getMax(), 40);
  // No segment touches a hole: the columns between 10 and 30 stay empty above the base.
  for (int y = 11; y < 40; ++y) EXPECT_FALSE(glcd_getPixel(20, uint8_t(y))) << y;
  // With an upper limit the infinity is clamped and counts.
  glcd_initialize();
  b.setYLimits(0, 35, false, true);
  b.draw(0, 4);
  EXPECT_FLOAT_EQ(b.getMax(), 35);
  // Nothing usable at all: an empty scale, drawn without a fault.
  float none[] = {nan, nan};
  GlcdChart c;
  c.setData(none, 2);
  c.setSize(0, 10, 60, 40);
  c.setOptions(GlcdChart::ShowMin | GlcdChart::ShowMax | GlcdChart::ShowAverage);
  c.draw(0, 1, 0);
  c.draw(0, 0);
}

TEST_F(GlcdChartTest, AverageUsesTheRequestedSpanAndTheMarkerIsDotted) {
  float v[] = {1, 2, 3};
  GlcdChart a;
  a.setData(v, 3);
  a.setSize(0, 10, 60, 40);
  a.draw(0, 5);
  std::vector<uint8_t> plain = snapshot();
  glcd_initialize();
  a.setOptions(GlcdChart::ShowAverage);
  a.draw(0, 5);
  std::vector<uint8_t> withAverage = snapshot();
  std::memcpy(glcd_buffer, plain.data(), 1024);
  glcd_drawString(30, 42, "1.00", 2);  // 6 / (5 + 1 - 0)
  EXPECT_EQ(snapshot(), withAverage);

  glcd_initialize();
  a.setOptions(0);
  a.draw(0, 2, 1);  // the marker column at x 30 is dotted from y 9 to 40
  EXPECT_TRUE(glcd_getPixel(30, 9));
  EXPECT_TRUE(glcd_getPixel(30, 39));
  EXPECT_EQ(a.getAxis(), 0);
  a.setAxis(0, 1);
  EXPECT_EQ(a.getAxis(), 2);
}

}  // namespace
