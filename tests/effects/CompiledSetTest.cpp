// The whole-set hand-over from a block's compile to its DSP function.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "effects/CompiledSet.h"

namespace {
// Twenty-four words and a gain all written from one value, so a copy torn between two publishes
// would show unequal words or a gain that does not match them.
struct Set {
  uint32_t words[24];
  float gain;
};
Set filled(uint32_t value) {
  Set s;
  for (uint32_t& w : s.words) w = value;
  s.gain = static_cast<float>(value);
  return s;
}
}  // namespace

// take reports false and leaves the held set untouched until something is published, and a second
// publish before a take replaces the first, so only the newest set is handed over, once.
TEST(CompiledSet, TakesEachNewSetOnce) {
  CompiledSet<Set> exchange;
  Set held = filled(7);
  EXPECT_FALSE(exchange.take(held)) << "nothing published yet";
  EXPECT_EQ(held.words[0], 7u);
  exchange.publish(filled(1));
  exchange.publish(filled(2));
  ASSERT_TRUE(exchange.take(held));
  EXPECT_EQ(held.words[23], 2u) << "the newest set";
  EXPECT_EQ(held.gain, 2.0f);
  EXPECT_FALSE(exchange.take(held)) << "already taken";
  exchange.publish(filled(3));
  EXPECT_TRUE(exchange.take(held));
  EXPECT_EQ(held.words[0], 3u);
}

// A writer publishes increasing values as fast as it can while this thread takes; every taken set
// must be whole (all words equal, gain matching) and newer than the one before. The loop stops
// after 2000 takes or five seconds.
TEST(CompiledSetThreads, ReaderNeverSeesAMixOfTwoSets) {
  CompiledSet<Set> exchange;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 1; !stop.load(std::memory_order_relaxed); ++i) exchange.publish(filled(i));
  });
  Set held = filled(0);
  uint32_t taken = 0, last = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (taken < 2000 && std::chrono::steady_clock::now() < deadline) {
    if (!exchange.take(held)) continue;
    ++taken;
    for (uint32_t w : held.words) ASSERT_EQ(w, held.words[0]);
    ASSERT_EQ(held.gain, static_cast<float>(held.words[0]));
    // Strictly greater: a set taken twice, or an older one after a newer one, fails here.
    ASSERT_GT(held.words[0], last) << "sets arrive in order";
    last = held.words[0];
  }
  stop = true;
  writer.join();
  EXPECT_GT(taken, 0u);
}
