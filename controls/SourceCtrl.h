#pragma once
// The analog control input as a control source: every 10 ms a reading (0..4095 counts) is smoothed
// and turned into one byte 0..255. Small changes are sent only within 1 s of a large one (more
// than 10), so a resting pedal's noise never moves parameters while a moving pedal is followed
// closely; nothing is sent in the first 2 s after start.
#include <cstdint>
#include <functional>

#include "controls/Source.h"

class SourceCtrl final : public Source {
 public:
  // Readings come from reader(channel), in counts; without a reader every reading is 0.
  SourceCtrl(const char* name, const char* label, int channel);
  SourceCtrl(const char* name, const char* label, int channel, std::function<int(int)> reader);

  // The first pass: seeds the smoothing and the two time marks; sends nothing.
  void initialize();
  // One pass: read, smooth, and send the value when it should go out.
  void tasks() override;
  // The value last stored, 0..255.
  uint8_t getValue() const { return lastValue; }

 private:
  int read() const;

  const int channel;
  bool initialized;
  int accumulator;
  uint8_t lastValue;
  int64_t windowTime;
  int64_t startTime;
  const std::function<int(int)> reader;
};
