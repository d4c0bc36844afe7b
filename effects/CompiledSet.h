#pragma once
// Hands one block's compiled values from the compile thread to the audio thread as a whole set.
// A block's values belong together (a feedback matrix, a pair of gains, a delay length and the
// depth it was clamped with): a mix of an old and a new set can be louder than either, or read
// outside a line. The writer publishes under a sequence count that is odd while the words change;
// the reader takes a set only when the count was even and unchanged around its copy, and otherwise
// keeps using the last whole set. Neither side waits for the other.
//
// One writer (compile) and one reader (exec). The values travel as atomic words with release
// stores and acquire loads (no fences, which ThreadSanitizer cannot follow), so the exchange is
// free of data races as well as of torn sets; on the board these are plain loads and stores.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class CompiledSet {
  static_assert(std::is_trivially_copyable_v<T>, "a set is copied word by word");
  static_assert(sizeof(T) % sizeof(uint32_t) == 0, "a set is a whole number of 32-bit words");

 public:
  // Compile thread: makes `value` the set the reader takes next.
  void publish(const T& value) {
    uint32_t words[kWords];
    std::memcpy(words, &value, sizeof(T));
    const uint32_t count = sequence_.load(std::memory_order_relaxed);
    sequence_.store(count + 1, std::memory_order_relaxed);
    // Release stores: a reader whose acquire load sees one of these words also sees the odd
    // count, so it cannot take the set as whole.
    for (size_t i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_release);
    sequence_.store(count + 2, std::memory_order_release);
  }

  // Audio thread: copies the newest whole set into `out` when one arrived since the last call;
  // true when `out` changed. A set being written at that moment is left for the next call.
  bool take(T& out) {
    const uint32_t before = sequence_.load(std::memory_order_acquire);
    if (before == taken_ || (before & 1u) != 0) return false;
    uint32_t words[kWords];
    for (size_t i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_acquire);
    if (sequence_.load(std::memory_order_relaxed) != before) return false;
    std::memcpy(&out, words, sizeof(T));
    taken_ = before;
    return true;
  }

 private:
  static constexpr size_t kWords = sizeof(T) / sizeof(uint32_t);

  std::atomic<uint32_t> sequence_{0};
  std::atomic<uint32_t> words_[kWords] = {};
  // The reader's own: the count of the set it holds.
  uint32_t taken_ = 0;
};
