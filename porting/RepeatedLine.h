#pragma once
// A log line a client can make the unit repeat as fast as it sends, whose text may change from one
// occurrence to the next (a size, a cause): the first occurrence after a quiet spell is told at
// once, later ones at most once per period. Each text held back is told in a line of its own with
// the number of occurrences it stands for, so that no count is told under another text, and
// flush() tells them once the period is over, so that the end of a burst is not kept back until
// the next occurrence. A period holds at most kTexts texts; the occurrences of any further ones
// are told together in one line that names none of them.
// Not thread-safe: one thread tells and flushes.
#include <cstdint>
#include <string>
#include <vector>

#include "porting/RepeatLimiter.h"

class RepeatedLine {
 public:
  static constexpr size_t kTexts = 8;

  // `others` is the line that tells the occurrences of texts past the first kTexts of a period.
  RepeatedLine(int64_t periodUs, std::string others);

  // One more occurrence of `line` (the whole log line, without its newline) at `nowUs`.
  void occurred(const std::string& line, int64_t nowUs);
  // Tells what is held back once the period since the last line is over; called now and then.
  void flush(int64_t nowUs);

 private:
  void tell();

  struct Held {
    std::string line;
    uint32_t count;
  };
  RepeatLimiter limiter_;
  std::string others_;
  std::vector<Held> held_;
  uint32_t otherCount_ = 0;
};
