/*
 * Keeps unsent bytes in one fixed array between begin_ and end_; fill appends after end_, and
 * drain consumes from begin_.
 */
#include "com/RelayBuffer.h"

#include <cstring>
#include <unistd.h>

ssize_t RelayBuffer::fill(int fd) {
  // Compacts only when the tail is full: with begin_ 100 and end_ 65536, the move frees 100 bytes.
  if (begin_ > 0 && end_ == kCapacity) {
    memmove(data_, data_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const ssize_t n = read(fd, data_ + end_, kCapacity - end_);
  if (n > 0) end_ += static_cast<size_t>(n);
  return n;
}

ssize_t RelayBuffer::drain(int fd) {
  if (empty()) return 0;
  const ssize_t n = write(fd, data_ + begin_, end_ - begin_);
  if (n > 0) begin_ += static_cast<size_t>(n);
  if (empty()) clear();
  return n;
}
