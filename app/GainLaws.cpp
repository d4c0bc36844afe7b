#include "app/GainLaws.h"

#include <cmath>

namespace {
constexpr float kCurve = 3.469202f;
constexpr double kScale = 0.032142857580768826;
constexpr float kTrim = 1.334f;
}  // namespace

float masterGain(float levelDb, float volPercent) {
  return static_cast<float>(static_cast<double>(exp10f(levelDb * 0.05f)) * kScale *
                            (static_cast<double>(expf(volPercent * 0.01f * kCurve)) - 1.0));
}

float in2Gain(float auxPercent) {
  return static_cast<float>((static_cast<double>(expf(auxPercent * 0.01f * kCurve)) - 1.0) * kScale);
}

float input1Gain(float gainDb) { return exp10f(gainDb * 0.05f) * kTrim; }

float input2Gain(float in2, float gainDb) { return in2 * kTrim * exp10f(gainDb * 0.05f); }
