/*
 * Checks that setIrqAffinity puts the IRQ number into a printf-style path and writes the mask "8"
 * there, logging when the file cannot be opened. It also checks that map_peripheral returns null
 * with an error when /dev/mem is not open to this process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "porting/Peripheral.h"
#include "tests/support/TempDir.h"

TEST(Peripheral, IrqAffinityWritesTheCpu3Mask) {
  TempDir dir;
  writeFile(dir.file("irq_42"), "f\n");
  std::string format = dir.path() + "/irq_%d";
  setIrqAffinity(42, format.c_str());
  EXPECT_EQ(readFile(dir.file("irq_42")), "8\n");

  testing::internal::CaptureStdout();
  setIrqAffinity(7, (dir.path() + "/missing/irq_%d").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (Affinity set): can not open file\n");
}

TEST(Peripheral, MappingWithoutTheMemoryDeviceFailsCleanly) {
  // When this process may open /dev/mem, the failure path cannot be reached, so the test is
  // skipped.
  if (access("/dev/mem", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine grants /dev/mem";
  testing::internal::CaptureStderr();
  EXPECT_EQ(map_peripheral(0xfe200000u, 4096), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening /dev/mem - are you root?"),
            std::string::npos);
}
