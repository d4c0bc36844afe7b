#include <gtest/gtest.h>

#include <string>

#include "porting/Debug.h"
#include "porting/InfoTask.h"

namespace {
uint32_t fakeTicks = 0;
uint32_t readFake() { return fakeTicks; }

class DebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::reset();
    Debug::setTickSource(readFake);
    fakeTicks = 0;
  }
  void TearDown() override { Debug::setTickSource(nullptr); }

  static void cycle(uint32_t startAt, uint32_t exec, int n = -1) {
    fakeTicks = startAt;
    n < 0 ? Debug::cycle_start() : Debug::cycle_start_n(static_cast<unsigned>(n));
    fakeTicks = startAt + exec;
    n < 0 ? Debug::cycle_measure() : Debug::cycle_measure_n(static_cast<unsigned>(n));
  }
};
}  // namespace

TEST_F(DebugTest, PeriodsExtremesAndOverruns) {
  cycle(0, 0);  // the first start only marks the time
  cycle(1000, 100);
  cycle(334333, 480000);  // exactly the limit: not an overrun
  cycle(1000000, 480001);
  EXPECT_EQ(Debug::getCycleTicks(), 1000000u - 334333u);
  EXPECT_EQ(Debug::getExecTicks(), 480001u);
  EXPECT_EQ(Debug::get_overrun_cnt(), 1u);
  EXPECT_EQ(Debug::getMaxExecTicks(true), 480001u);
  EXPECT_EQ(Debug::getMaxTicks(true), 665667u);
  EXPECT_EQ(Debug::getMinTicks(true), 1000u);
  // Read and cleared; the next start takes the first new period as the minimum.
  EXPECT_EQ(Debug::getMaxTicks(true), 0u);
  EXPECT_EQ(Debug::getMinTicks(true), 0u);
  cycle(1500000, 10);
  EXPECT_EQ(Debug::getMinTicks(true), 500000u);
}

TEST_F(DebugTest, TicksWrapAround32Bits) {
  cycle(0xFFFFFF00u, 0x200);  // the measure happens after the wrap
  EXPECT_EQ(Debug::getExecTicks(), 0x200u);
  cycle(0x00000100u, 1);
  EXPECT_EQ(Debug::getCycleTicks(), 0x200u);
}

TEST_F(DebugTest, NumberedRecordsAreSeparateAndBounded) {
  cycle(10, 5, 0);
  cycle(30, 600000, 1);
  Debug::add_overrun_cnt_n(0);
  EXPECT_EQ(Debug::getExecTicks_n(0), 5u);
  EXPECT_EQ(Debug::get_overrun_cnt_n(0), 1u);
  EXPECT_EQ(Debug::get_overrun_cnt_n(1), 1u);
  EXPECT_EQ(Debug::getExecTicks(), 0u);

  cycle(50, 7, 8);  // no such record
  Debug::add_overrun_cnt_n(8);
  EXPECT_EQ(Debug::getExecTicks_n(8), 0u);
  EXPECT_EQ(Debug::getMaxTicks_n(8, true), 0u);
  EXPECT_EQ(Debug::get_overrun_cnt_n(8), 0u);
}

TEST_F(DebugTest, InfoLinesShowEachRecordAndClearTheExtremes) {
  cycle(0, 0);
  cycle(1000, 200);
  cycle(2000, 300);
  cycle(0, 0, 0);
  cycle(100, 40, 0);
  testing::internal::CaptureStdout();
  print_cycle_info();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "W (cycle ): 300 / 1000 max 300 [1000 1000] - 0\n"
            "W (cpu 1): 40 / 100 max 40 [100 100] - 0\n"
            "W (cpu 2): 0 / 0 max 0 [0 0] - 0\n");
  EXPECT_EQ(Debug::getMaxExecTicks(true), 0u);
}

// A record's first start has no earlier start to measure from: a thread starting long after the
// clock began (ticks far above 2^31) must not show a period from tick 0, in any record, also after
// the records were reset.
TEST_F(DebugTest, FirstStartMeasuresNoPeriod) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Debug::reset();
    for (int n : {-1, 0, 1}) cycle(3000000000u, 20000, n);
    testing::internal::CaptureStdout();
    print_cycle_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "W (cycle ): 20000 / 0 max 20000 [0 0] - 0\n"
              "W (cpu 1): 20000 / 0 max 20000 [0 0] - 0\n"
              "W (cpu 2): 20000 / 0 max 20000 [0 0] - 0\n");
    // The second start measures from the first.
    for (int n : {-1, 0, 1}) cycle(3000333333u, 20000, n);
    testing::internal::CaptureStdout();
    print_cycle_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "W (cycle ): 20000 / 333333 max 20000 [333333 333333] - 0\n"
              "W (cpu 1): 20000 / 333333 max 20000 [333333 333333] - 0\n"
              "W (cpu 2): 20000 / 333333 max 20000 [333333 333333] - 0\n");
  }
}

// A period longer than 2^31 ticks (a thread stalled for 2.2 s) is shown as it is, never negative.
TEST_F(DebugTest, LongPeriodsPrintUnsigned) {
  cycle(1000, 10);
  cycle(1000 + 2200000000u, 10);
  testing::internal::CaptureStdout();
  print_cycle_info();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.substr(0, out.find('\n')), "W (cycle ): 10 / 2200000000 max 10 [2200000000 2200000000] - 0");
}
