/*
 * Prints Debug's timing statistics as three warning lines per call: the overall record, then
 * records 0 and 1 labelled "cpu 1" and "cpu 2". info_tasks repeats this forever, so it can only
 * serve as a thread body.
 */
#include "porting/InfoTask.h"

#include <cstdio>

#include "porting/Debug.h"
#include "porting/Task.h"

namespace {
void printLine(const char* tag, unsigned exec, unsigned cycle, unsigned maxExec, unsigned minCycle,
               unsigned maxCycle, unsigned overruns) {
  // Unsigned: a period of more than 2.1 s (a stalled thread) is that long, not negative.
  printf("W (%s): %u / %u max %u [%u %u] - %u\n", tag, exec, cycle, maxExec, minCycle, maxCycle, overruns);
}
}  // namespace

void print_cycle_info() {
  // Fields per line: execution / cycle ticks, max execution, [min max] cycle, then the overrun
  // count; each true argument clears that extreme once it is read.
  printLine("cycle ", Debug::getExecTicks(), Debug::getCycleTicks(), Debug::getMaxExecTicks(true),
            Debug::getMinTicks(true), Debug::getMaxTicks(true), Debug::get_overrun_cnt());
  printLine("cpu 1", Debug::getExecTicks_n(0), Debug::getCycleTicks_n(0), Debug::getMaxExecTicks_n(0, true),
            Debug::getMinTicks_n(0, true), Debug::getMaxTicks_n(0, true), Debug::get_overrun_cnt_n(0));
  printLine("cpu 2", Debug::getExecTicks_n(1), Debug::getCycleTicks_n(1), Debug::getMaxExecTicks_n(1, true),
            Debug::getMinTicks_n(1, true), Debug::getMaxTicks_n(1, true), Debug::get_overrun_cnt_n(1));
  fflush(stdout);
}

void info_tasks(void*) {
  for (;;) {
    print_cycle_info();
    vTaskDelay(2000000);
  }
}
