#pragma once
// A log line of the Bluetooth layer for an event a peer can make happen thousands of times a
// second (requests dropped from a flood, notifications to a bus that went away): the first
// occurrence is told at once, later ones at most once per period, each text in a line of its own
// with its count, so that a cause or a device is never counted under another one's text.
// Not thread-safe: one thread tells and flushes.
#include <cstdint>
#include <string>

#include "porting/RepeatedLine.h"

class BleRepeatedLine {
 public:
  // `others` is what the line says for the occurrences of texts past the first few of a period.
  BleRepeatedLine(int level, const char* tag, const char* others = "more lines of this kind",
                  int64_t periodUs = 1000000);

  // One more occurrence; `text` is what the line says.
  void occurred(const std::string& text);
  // Tells the occurrences held back, once the period since the last line is over. Called now and
  // then, so that the count of a burst that has ended is not kept back for ever.
  void flush();
  // Forgets the occurrences and the last line (a new start).
  void reset();

 private:
  std::string line(const std::string& text) const;

  const int level_;
  const char* const tag_;
  const int64_t periodUs_;
  const std::string others_;
  RepeatedLine lines_;
};
