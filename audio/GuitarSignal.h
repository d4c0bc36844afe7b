#pragma once
// A guitar-like test signal: a plucked note every 0.75 s, cycling through the six open strings,
// each a sum of harmonics that start together and die away, the upper ones faster. Deterministic,
// allocation-free, peak below 0.5.

class GuitarSignal {
 public:
  static constexpr int kHarmonics = 10;
  static constexpr int kNoteFrames = 36000;

  GuitarSignal();
  // Writes the next `frames` samples.
  void render(float* out, int frames);

 private:
  void pluck();

  int note_ = 0;
  int frame_ = 0;  // within the current note
  // Each harmonic is a decaying rotating phasor: next = current * step.
  double re_[kHarmonics] = {}, im_[kHarmonics] = {};
  double stepRe_[kHarmonics] = {}, stepIm_[kHarmonics] = {};
};
