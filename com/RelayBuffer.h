#pragma once
// Bytes on their way from one descriptor to another, a bounded amount at a time: a side that
// cannot take more leaves them waiting here, and once this is full nothing more is read from the
// side that sends, so neither side ever waits for the other and nothing grows without bound.
#include <cstddef>
#include <sys/types.h>

class RelayBuffer {
 public:
  static constexpr size_t kCapacity = 65536;

  bool empty() const { return begin_ == end_; }
  bool hasRoom() const { return end_ - begin_ < kCapacity; }
  // Reads from a non-blocking `fd` what fits; read's result.
  ssize_t fill(int fd);
  // Writes what it holds to a non-blocking `fd`; write's result (0 when it held nothing).
  ssize_t drain(int fd);
  void clear() { begin_ = end_ = 0; }

 private:
  char data_[kCapacity];
  size_t begin_ = 0;
  size_t end_ = 0;
};
