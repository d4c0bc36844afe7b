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
  cycle(1000, 200);
  cycle(2000, 300);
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
