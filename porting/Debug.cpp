/*
 * Fills the timing records from a 32-bit tick count. Each start measures the period since the
 * previous start and updates its extremes. Each measure takes the execution time since that start
 * and counts overruns. The max and min getters return the extreme gathered since the previous read
 * and zero it. Indexed calls outside the records do nothing or return 0.
 */
#include "porting/Debug.h"

#include "porting/Clock.h"

Debug::Record Debug::main_cycle;
Debug::Record Debug::n_cycles[Debug::kRecords];

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;

std::atomic<Debug::TickSource> tickSource{nullptr};

uint32_t ticks() {
  Debug::TickSource source = tickSource.load(kRelaxed);
  // The default ticks are the nanosecond counter cut to 32 bits, which wraps about every 4.3 s;
  // the unsigned differences below stay right for spans shorter than that.
  return source != nullptr ? source() : static_cast<uint32_t>(xthal_get_ccount());
}

void start(Debug::Record& r) {
  uint32_t now = ticks();
  // The first start of a record has no earlier one to measure a period from.
  if (!r.started.exchange(true, kRelaxed)) {
    r.lastStart.store(now, kRelaxed);
    return;
  }
  uint32_t cycle = now - r.lastStart.load(kRelaxed);
  r.cycle.store(cycle, kRelaxed);
  r.lastStart.store(now, kRelaxed);
  if (cycle > r.maxCycle.load(kRelaxed)) r.maxCycle.store(cycle, kRelaxed);
  // Unsigned minus one: a cleared minimum (0) always takes the new period.
  if (cycle <= r.minCycle.load(kRelaxed) - 1u) r.minCycle.store(cycle, kRelaxed);
}

void measure(Debug::Record& r) {
  // Measures from the start of the current cycle, so measure must follow start in the same cycle;
  // with the default ticks an overrun is an execution above 480 µs.
  uint32_t exec = ticks() - r.lastStart.load(kRelaxed);
  r.exec.store(exec, kRelaxed);
  if (exec > r.maxExec.load(kRelaxed)) r.maxExec.store(exec, kRelaxed);
  if (exec > Debug::kOverrunTicks) r.overruns.fetch_add(1, kRelaxed);
}

uint32_t takeAndClear(std::atomic<uint32_t>& field) { return field.exchange(0, kRelaxed); }

void clear(Debug::Record& r) {
  for (auto* f : {&r.cycle, &r.exec, &r.maxCycle, &r.minCycle, &r.maxExec, &r.lastStart, &r.reserved,
                  &r.overruns})
    f->store(0, kRelaxed);
  // Clearing started makes the next start a first one, so no period is taken from the zeroed
  // lastStart.
  r.started.store(false, kRelaxed);
}
}  // namespace

void Debug::cycle_start() { start(main_cycle); }
void Debug::cycle_measure() { measure(main_cycle); }
uint32_t Debug::get_overrun_cnt() { return main_cycle.overruns.load(kRelaxed); }
uint32_t Debug::getCycleTicks() { return main_cycle.cycle.load(kRelaxed); }
uint32_t Debug::getExecTicks() { return main_cycle.exec.load(kRelaxed); }
uint32_t Debug::getMaxTicks(bool) { return takeAndClear(main_cycle.maxCycle); }
uint32_t Debug::getMinTicks(bool) { return takeAndClear(main_cycle.minCycle); }
uint32_t Debug::getMaxExecTicks(bool) { return takeAndClear(main_cycle.maxExec); }

void Debug::cycle_start_n(unsigned n) {
  if (n < kRecords) start(n_cycles[n]);
}
void Debug::cycle_measure_n(unsigned n) {
  if (n < kRecords) measure(n_cycles[n]);
}
void Debug::add_overrun_cnt_n(unsigned n) {
  if (n < kRecords) n_cycles[n].overruns.fetch_add(1, kRelaxed);
}
uint32_t Debug::get_overrun_cnt_n(unsigned n) { return n < kRecords ? n_cycles[n].overruns.load(kRelaxed) : 0; }
uint32_t Debug::getCycleTicks_n(unsigned n) { return n < kRecords ? n_cycles[n].cycle.load(kRelaxed) : 0; }
uint32_t Debug::getExecTicks_n(unsigned n) { return n < kRecords ? n_cycles[n].exec.load(kRelaxed) : 0; }
uint32_t Debug::getMaxTicks_n(unsigned n, bool) { return n < kRecords ? takeAndClear(n_cycles[n].maxCycle) : 0; }
uint32_t Debug::getMinTicks_n(unsigned n, bool) { return n < kRecords ? takeAndClear(n_cycles[n].minCycle) : 0; }
uint32_t Debug::getMaxExecTicks_n(unsigned n, bool) {
  return n < kRecords ? takeAndClear(n_cycles[n].maxExec) : 0;
}

void Debug::reset() {
  clear(main_cycle);
  for (auto& r : n_cycles) clear(r);
}

void Debug::setTickSource(TickSource source) { tickSource.store(source, kRelaxed); }
