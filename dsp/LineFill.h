#pragma once
// How far back a delay line holds audio written since it was last cleared. Writing zeros over a
// long line would stall the audio thread (a megabyte for the delay block); instead the line only
// forgets: a read further back than what was written since the clear is silence, whatever the
// memory still holds there.
#include <cstdint>

class LineFill {
 public:
  // A new line: its zeros count as written, so nothing is held back.
  explicit LineFill(int64_t size) : size_(size), filled_(size) {}

  // Nothing in the line is to be heard any more.
  void clear() { filled_ = 0; }
  // `n` more samples written.
  void wrote(int64_t n) { filled_ = filled_ + n < size_ ? filled_ + n : size_; }
  // True when the sample `age` samples before the next write (1: the newest) was written since
  // the last clear.
  bool holds(int64_t age) const { return age <= filled_; }

 private:
  int64_t size_;
  int64_t filled_;
};
