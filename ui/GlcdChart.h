#pragma once
// A line graph of floats in the monochrome buffer, with an optional logarithmic x axis, values in
// decibels, clamping limits, a scale range kept in view, a dotted marker column and labels.
#include <cstdint>

class GlcdChart {
 public:
  // Option bits.
  static constexpr int LogX = 1, Decibels = 2, ShowAverage = 4, ShowMin = 8, ShowMax = 16;

  GlcdChart();
  // The values (not owned); null or a count below 1 stores none.
  void setData(float* data, int count);
  // Corners: the graph spans (x0, y0)..(x1, y1).
  void setSize(int x0, int y0, int x1, int y1);
  // 3 both, 2 only the second, 1 only the first, 0 none (stored only).
  void setAxis(int a, int b);
  // Values are clamped to these limits when their flag is set.
  void setYLimits(float lower, float upper, bool useLower, bool useUpper);
  // The scale always reaches these values when their flag is set.
  void setYRange(float lower, float upper, bool useLower, bool useUpper);
  void setOptions(int options);
  // Scale of the last draw.
  float getMax() const { return max_; }
  float getMin() const { return min_; }
  // Plots values first..last; marker: index of the dotted column, -1 none.
  void draw(int first, int last, int marker);
  void draw(int first, int last) { draw(first, last, -1); }
  int getAxis() const { return axis_; }

 private:
  float value(int i) const;
  float clamp(float v) const;
  void dottedColumn(int x);

  float* data_ = nullptr;
  int count_ = 0;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  int axis_ = 0;
  int options_ = 0;
  float lowerLimit_ = 0, upperLimit_ = 0;
  bool useLowerLimit_ = false, useUpperLimit_ = false;
  float lowerRange_ = 0, upperRange_ = 0;
  bool useLowerRange_ = false, useUpperRange_ = false;
  float max_ = 0, min_ = 0;
};
