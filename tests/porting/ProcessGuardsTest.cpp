#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "porting/ProcessGuards.h"

namespace {
// A real access fault (not a raised signal): a write to a page mapped without access.
[[noreturn]] void touchForbiddenPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
  abort();
}

#ifndef PEDALYARD_SANITIZED
// Forges the free-list link of a released block, so that a later allocation of the same size
// faults inside malloc itself, with the allocator's state half updated.
[[noreturn]] void corruptHeapThenAllocate() {
  // A size nothing else in the process uses, so the two blocks are alone in their free list.
  constexpr size_t kSize = 984;
  // Called through opaque pointers so that the compiler cannot pair and drop the calls.
  void* (*volatile allocate)(size_t) = malloc;
  void (*volatile release)(void*) = free;
  void* a = allocate(kSize);
  void* b = allocate(kSize);
  release(a);
  release(b);
  auto* link = static_cast<uintptr_t*>(b);
  *link = (reinterpret_cast<uintptr_t>(link) >> 12) ^ 0xdead0001u;
  void* volatile first = allocate(kSize);   // takes b and installs the forged link
  void* volatile second = allocate(kSize);  // follows it
  (void)first;
  (void)second;
  _exit(3);  // reached only if the allocator did not fault
}
#endif

void crashWith(void (*fault)()) {
  install_crash_handler();
  fault();
}
}  // namespace

TEST(ProcessGuardsDeathTest, FaultsEndWithStatusOneAndTheSignalNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crashWith(touchForbiddenPage), testing::ExitedWithCode(1), "Errore: segnale 11:\n");
  EXPECT_EXIT(crashWith([] { abort(); }), testing::ExitedWithCode(1), "Errore: segnale 6:\n");
  EXPECT_EXIT(crashWith([] { raise(SIGTRAP); }), testing::ExitedWithCode(1), "Errore: segnale 5:\n");
}

TEST(ProcessGuardsDeathTest, BacktraceFollowsTheHeader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // backtrace_symbols_fd prints one frame per line, each naming the binary or a library.
  EXPECT_EXIT(crashWith([] { abort(); }), testing::ExitedWithCode(1), "Errore: segnale 6:\n(.*\\[0x[0-9a-f]+\\]\n)+");
}

#ifndef PEDALYARD_SANITIZED
TEST(ProcessGuardsDeathTest, FaultInsideTheAllocator) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(crashWith(corruptHeapThenAllocate), testing::ExitedWithCode(1), "Errore: segnale (6|11):\n");
}
#endif

TEST(ProcessGuards, LockMemoryReportsEitherWay) {
  testing::internal::CaptureStdout();
  int result = lock_memory();
  std::string out = testing::internal::GetCapturedStdout();
  if (result == 0) {
    EXPECT_EQ(out, "I (Memory): All current and future memory pages locked in RAM\n\n");
    munlockall();
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "ERROR (Memory): mlockall failed\n");
  }
}
