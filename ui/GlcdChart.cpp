#include "ui/GlcdChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/Glcd.h"

GlcdChart::GlcdChart() = default;

void GlcdChart::setData(float* data, int count) {
  bool none = data == nullptr || count < 1;
  data_ = none ? nullptr : data;
  count_ = none ? 0 : count;
}

void GlcdChart::setSize(int x0, int y0, int x1, int y1) {
  x_ = x0;
  y_ = y0;
  width_ = x1 - x0;
  height_ = y1 - y0;
}

void GlcdChart::setAxis(int a, int b) { axis_ = a && b ? 3 : b ? 2 : a ? 1 : 0; }

void GlcdChart::setYLimits(float lower, float upper, bool useLower, bool useUpper) {
  lowerLimit_ = lower;
  upperLimit_ = upper;
  useLowerLimit_ = useLower;
  useUpperLimit_ = useUpper;
}

void GlcdChart::setYRange(float lower, float upper, bool useLower, bool useUpper) {
  lowerRange_ = lower;
  upperRange_ = upper;
  useLowerRange_ = useLower;
  useUpperRange_ = useUpper;
}

void GlcdChart::setOptions(int options) { options_ = options; }

float GlcdChart::value(int i) const {
  float v = data_[i];
  return (options_ & Decibels) ? 20.0f * std::log10(v) : v;
}

float GlcdChart::clamp(float v) const {
  if (useUpperLimit_ && v > upperLimit_) v = upperLimit_;
  if (useLowerLimit_ && v < lowerLimit_) v = lowerLimit_;
  return v;
}

void GlcdChart::dottedColumn(int x) {
  for (int y = y_ - 1; y <= y_ + height_; y += 2) glcd_drawPixel(uint8_t(x), uint8_t(y), 1);
}

void GlcdChart::draw(int first, int last, int marker) {
  if (!data_ || count_ < 1) return;
  // A value that is no number, or stays infinite after the limits, is left out of the scale and
  // of the lines; minus infinity (a 0 in decibels) still counts where the lower limit clamps it.
  auto usable = [&](float v) { return std::isfinite(clamp(v)); };
  float mx = -INFINITY, mn = INFINITY, sum = 0;
  for (int i = std::max(first, 0); i < count_ && i <= last; ++i) {
    float v = value(i);
    if (!usable(v)) continue;
    if (!std::isfinite(v)) v = clamp(v);
    mx = std::max(mx, v);
    mn = std::min(mn, v);
    sum += v;
  }
  if (useUpperRange_ && mx <= upperRange_) mx = upperRange_;
  if (useLowerRange_) mn = std::min(mn, lowerRange_);
  if (useUpperLimit_) mx = std::min(mx, upperLimit_);
  if (useLowerLimit_ && mn <= lowerLimit_) mn = lowerLimit_;
  max_ = mx;
  min_ = mn;

  // A span of one index or a flat series has no slope to scale: it is drawn flat.
  bool logX = options_ & LogX;
  double spanX = logX ? std::log10(double(last)) - std::log10(double(std::max(first, 1))) : double(last - first);
  double sx = spanX > 0 && std::isfinite(spanX) ? width_ / spanX : 0.0;
  double spanY = double(mx) - double(mn);
  double sy = spanY > 0 && std::isfinite(spanY) ? height_ / spanY : 0.0;
  auto xAt = [&](int i) {
    double pos = logX ? (std::log10(double(std::max(i, 1))) - std::log10(double(std::max(first, 1)))) : double(i - first);
    return int(pos * sx);
  };
  // An empty scale (no usable value) puts every point on the base.
  auto yAt = [&](float v) {
    double off = (double(v) - mn) * sy;
    if (!std::isfinite(off)) off = 0;
    return int(std::clamp(y_ + height_ - off, -1000.0, 1000.0));
  };
  for (int i = std::max(first, 0); i < std::min(last, count_ - 1); ++i) {
    float a = clamp(value(i)), b = clamp(value(i + 1));
    int xa = xAt(i), xb = xAt(i + 1);
    if (std::isfinite(a) && std::isfinite(b))
      glcd_drawLine(uint8_t(x_ + xa), uint8_t(yAt(a)), uint8_t(x_ + xb), uint8_t(yAt(b)), 1);
    if (marker == i) dottedColumn(x_ + xa);
    else if (marker == i + 1) dottedColumn(x_ + xb);
  }
  float firstValue = clamp(value(0));
  if (std::isfinite(firstValue)) {
    int level = yAt(firstValue);
    for (int x = x_; x <= x_ + width_; ++x) glcd_drawPixel(uint8_t(x), uint8_t(level), 1);
  }
  if (marker == 0) dottedColumn(x_);
  for (int x = x_; x < x_ + width_; x += 2) {
    glcd_drawPixel(uint8_t(x), uint8_t(y_), 1);
    glcd_drawPixel(uint8_t(x), uint8_t(y_ + height_), 1);
  }
  char buf[48];
  if (options_ & ShowMax) {
    snprintf(buf, sizeof buf, "%.2f", double(mx));
    glcd_drawString(uint8_t(x_), uint8_t(y_ - 6), buf, 2);
  }
  if (options_ & ShowMin) {
    snprintf(buf, sizeof buf, "%.2f", double(mn));
    glcd_drawString(uint8_t(x_), uint8_t(y_ + height_ + 2), buf, 2);
  }
  if ((options_ & ShowAverage) && last + 1 - first > 0) {
    snprintf(buf, sizeof buf, "%.2f", double(sum / float(last + 1 - first)));
    glcd_drawString(uint8_t(x_ + width_ / 2), uint8_t(y_ + height_ + 2), buf, 2);
  }
}
