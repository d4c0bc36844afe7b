#pragma once
// A fixed ring of codec buffers between one producer thread and one consumer thread, without locks
// or allocation: the audio thread stays on its side of it while a helper thread does file I/O.
#include <atomic>
#include <cstddef>

#include "audio/CodecBlock.h"

template <size_t N>
class BlockRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "the capacity is a power of two");

 public:
  static constexpr size_t kCapacity = N;

  // Producer: the slot to fill next, null while the ring is full; push() hands it over.
  CodecBlock* back() {
    size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return nullptr;
    return &blocks_[tail & (N - 1)];
  }
  void push() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Consumer: the oldest block, null while the ring is empty; pop() releases it.
  const CodecBlock* front() {
    size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &blocks_[head & (N - 1)];
  }
  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Either side. The head is read first: it never passes the tail read after it.
  size_t size() const {
    size_t head = head_.load(std::memory_order_acquire);
    return tail_.load(std::memory_order_acquire) - head;
  }

 private:
  CodecBlock blocks_[N];
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};
