#pragma once
// Timing records of periodic real-time work: the audio thread uses the main record, the model
// workers records 0 and 1. Written by the timed thread, read and cleared by the info task; each
// field is a relaxed atomic word, so a figure may lag by one cycle but is never torn.
#include <atomic>
#include <cstdint>

class Debug {
 public:
  static constexpr uint32_t kOverrunTicks = 480000;
  static constexpr int kRecords = 8;

  static void cycle_start();
  static void cycle_measure();
  static uint32_t get_overrun_cnt();
  static uint32_t getCycleTicks();
  static uint32_t getExecTicks();
  static uint32_t getMaxTicks(bool clear = true);
  static uint32_t getMinTicks(bool clear = true);
  static uint32_t getMaxExecTicks(bool clear = true);

  static void cycle_start_n(unsigned n);
  static void cycle_measure_n(unsigned n);
  static void add_overrun_cnt_n(unsigned n);
  static uint32_t get_overrun_cnt_n(unsigned n);
  static uint32_t getCycleTicks_n(unsigned n);
  static uint32_t getExecTicks_n(unsigned n);
  static uint32_t getMaxTicks_n(unsigned n, bool clear = true);
  static uint32_t getMinTicks_n(unsigned n, bool clear = true);
  static uint32_t getMaxExecTicks_n(unsigned n, bool clear = true);

  // Zeroes every record (tests).
  static void reset();
  // Replaces the tick clock (tests); null restores xthal_get_ccount.
  using TickSource = uint32_t (*)();
  static void setTickSource(TickSource source);

  struct Record {
    std::atomic<uint32_t> cycle{0};
    std::atomic<uint32_t> exec{0};
    std::atomic<uint32_t> maxCycle{0};
    std::atomic<uint32_t> minCycle{0};
    std::atomic<uint32_t> maxExec{0};
    std::atomic<uint32_t> lastStart{0};
    std::atomic<uint32_t> reserved{0};
    std::atomic<uint32_t> overruns{0};
    // Set by the first start: until then no period exists.
    std::atomic<bool> started{false};
  };

 private:
  static Record main_cycle;
  static Record n_cycles[kRecords];
};
