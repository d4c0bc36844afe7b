// The block pacer after a stall of its reader, on a fake clock polled every microsecond: the
// missed buffers come back no closer than half a period apart (never in a burst that every model
// worker would meet still busy), the schedule does not drift, and a stall beyond 100 ms starts it
// over.
#include <gtest/gtest.h>

#include <vector>

#include "audio/BlockPacer.h"
#include "porting/Clock.h"

namespace {
int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

struct FakeClock {
  FakeClock() { setTimeSource(fakeClock); }
  ~FakeClock() { setTimeSource(nullptr); }
};

// Polls the pacer once per microsecond from `from` up to, not including, `to`; the times it
// answered due.
std::vector<int64_t> poll(BlockPacer& pacer, int64_t from, int64_t to) {
  std::vector<int64_t> times;
  for (fakeNow = from; fakeNow < to; ++fakeNow)
    if (pacer.due()) times.push_back(fakeNow);
  return times;
}

// Where block n of a schedule started at `start` is due.
int64_t dueAt(int64_t start, int64_t n) { return start + n * 1000 / 3; }
}  // namespace

TEST(BlockPacer, CatchesUpAfterAStallHalfAPeriodApartAndWithoutDrift) {
  FakeClock clock;
  struct Case {
    int64_t stallUs;
    bool startsOver;
  };
  const Case cases[] = {{400, false}, {1000, false}, {10000, false}, {40000, false}, {99000, false},
                        {150000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stallUs);
    BlockPacer pacer;
    const int64_t start = 5000;
    std::vector<int64_t> before = poll(pacer, start, dueAt(start, 30) + 1);
    ASSERT_EQ(before.size(), 31u);
    for (size_t n = 0; n < before.size(); ++n) ASSERT_EQ(before[n], dueAt(start, int64_t(n)));

    // The reader does not run for a while, then asks again every microsecond.
    const int64_t resumed = before.back() + c.stallUs;
    const int64_t end = resumed + 3 * c.stallUs + 10000;
    std::vector<int64_t> after = poll(pacer, resumed, end);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), resumed) << "the first missed buffer comes at once";
    for (size_t i = 1; i < after.size(); ++i)
      ASSERT_GE(after[i] - after[i - 1], BlockPacer::kMinGapUs) << "buffers " << i - 1 << " and " << i;

    if (c.startsOver) {
      // A new schedule from the end of the stall; the buffers missed are not made up.
      for (size_t n = 0; n < after.size(); ++n) ASSERT_EQ(after[n], dueAt(resumed, int64_t(n)));
    } else {
      // Caught up: every buffer of the old schedule came, and the last ones on time again.
      const size_t total = before.size() + after.size();
      const int64_t lastDue = dueAt(start, int64_t(total) - 1);
      EXPECT_LT(lastDue, end);
      EXPECT_GE(dueAt(start, int64_t(total)), end) << "no buffer of the schedule is missing";
      EXPECT_EQ(after.back(), lastDue) << "back on the schedule";
    }
  }
}
