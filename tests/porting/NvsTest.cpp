#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "porting/HostProfile.h"
#include "porting/Nvs.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {
class NvsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    ASSERT_EQ(nvs_open("storage", NVS_READWRITE, nullptr), 0);
  }
  void TearDown() override {
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  std::string stored(const char* key) { return readFile(home.file(std::string("storage/") + key)); }

  TempDir home;
};
}  // namespace

TEST_F(NvsTest, OpenCreatesTheDirectoryOnce) {
  struct stat st;
  ASSERT_EQ(stat(home.file("storage").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(nvs_open("storage", NVS_READWRITE, nullptr), 0);
  EXPECT_EQ(nvs_initialized, 1);
  EXPECT_EQ(std::string(nvs_path), home.path() + "/storage");
}

TEST_F(NvsTest, TextsRoundTripAtTheirRealSize) {
  ASSERT_EQ(nvs_set_str(0, "abc", "abc"), 0);
  EXPECT_EQ(stored("abc"), std::string("abc\0", 4));
  char buffer[64];
  size_t size = sizeof(buffer);
  ASSERT_EQ(nvs_get_str(0, "abc", buffer, &size), 0);
  EXPECT_STREQ(buffer, "abc");

  // A long text (longer than any fixed small buffer) loads back whole.
  std::string longText(3000, 'x');
  ASSERT_EQ(nvs_set_str(0, "long", longText.c_str()), 0);
  std::string back(4096, '\1');
  size = back.size();
  ASSERT_EQ(nvs_get_str(0, "long", back.data(), &size), 0);
  EXPECT_EQ(std::string(back.c_str()), longText);

  // A text exactly filling the buffer, terminator included, fits; one byte more does not.
  std::string fill(63, 'f');
  ASSERT_EQ(nvs_set_str(0, "fill", fill.c_str()), 0);
  size = sizeof(buffer);
  EXPECT_EQ(nvs_get_str(0, "fill", buffer, &size), 0);
  EXPECT_EQ(std::string(buffer), fill);
  writeFile(home.file("storage/big"), std::string(65, 'b'));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_get_str(0, "big", buffer, &size), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR (nvs_get_str): st_size error"), std::string::npos);
  // 64 bytes without a terminator cannot be held as a text either.
  writeFile(home.file("storage/unterminated"), std::string(64, 'u'));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_get_str(0, "unterminated", buffer, &size), -1);
  testing::internal::GetCapturedStdout();
}

TEST_F(NvsTest, BlobsAreZeroFilledAndBounded) {
  writeFile(home.file("storage/three"), "\x01\x02\x03");
  unsigned char blob[4] = {9, 9, 9, 9};
  size_t size = 4;
  ASSERT_EQ(nvs_get_blob(0, "three", blob, &size), 0);
  EXPECT_EQ(blob[2], 3);
  EXPECT_EQ(blob[3], 0);
  EXPECT_EQ(size, 4u);

  unsigned char small[2];
  size = 2;
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_get_blob(0, "three", small, &size), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ERROR (nvs_get_blob): st_size error " + home.path() + "/storage/three 3 2\n");

  ASSERT_EQ(nvs_set_blob(0, "empty", blob, 0), 0);
  EXPECT_EQ(stored("empty"), "");
  EXPECT_EQ(nvs_set_blob(0, "neg", blob, -1), 1);
  EXPECT_EQ(nvs_set_blob(0, "null", nullptr, 3), 1);
  EXPECT_EQ(nvs_get_blob(0, "missing", blob, &size), -1) << "a missing file is no error message";
}

TEST_F(NvsTest, UnopenedStoreRefuses) {
  nvs_initialized = 0;
  char buffer[8];
  size_t size = 8;
  EXPECT_EQ(nvs_get_str(0, "x", buffer, &size), 1);
  EXPECT_EQ(nvs_set_str(0, "x", "y"), 1);
  EXPECT_EQ(nvs_set_blob(0, "x", buffer, 1), 1);
  // A namespace that cannot be created leaves the store closed.
  setenv("PEDALYARD_HOME", home.file("missing/deeper").c_str(), 1);
  HostProfile::reload();
  EXPECT_EQ(nvs_open("storage", NVS_READWRITE, nullptr), 1);
  EXPECT_EQ(nvs_initialized, 0);
}

// A writer killed at random moments always leaves the old or the new value, whole.
TEST_F(NvsTest, KilledWriterLeavesOldOrNewValue) {
  const std::string first(1500, 'a');
  const std::string second(4000, 'b');
  ASSERT_EQ(nvs_set_str(0, "value", first.c_str()), 0);
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (unsigned i = 0;; ++i) nvs_set_str(0, "value", (i % 2 ? first : second).c_str());
    }
    usleep(std::uniform_int_distribution<useconds_t>(200, 5000)(rng));
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    char buffer[8192];
    size_t size = sizeof(buffer);
    ASSERT_EQ(nvs_get_str(0, "value", buffer, &size), 0) << "round " << round;
    std::string got(buffer);
    ASSERT_TRUE(got == first || got == second) << "round " << round << ": " << got.size() << " bytes";
  }
}

TEST_F(NvsTest, FindAndSetAside) {
  ASSERT_EQ(nvs_set_str(0, "kept", "value"), 0);
  EXPECT_EQ(nvs_find_key(0, "kept"), 0);
  EXPECT_EQ(nvs_find_key(0, "missing"), ESP_ERR_NVS_NOT_FOUND);
  ASSERT_EQ(nvs_set_aside(0, "kept"), 0);
  EXPECT_EQ(nvs_find_key(0, "kept"), ESP_ERR_NVS_NOT_FOUND);
  EXPECT_EQ(stored("kept.bad"), std::string("value\0", 6));
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_set_aside(0, "missing"), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR (nvs_set_aside): rename error"), std::string::npos);

  // A directory in a value's place is no value, whatever size its file system reports.
  ASSERT_EQ(mkdir(home.file("storage/dir").c_str(), 0755), 0);
  EXPECT_EQ(nvs_find_key(0, "dir"), 0);
  char buffer[8192];
  size_t size = sizeof(buffer);
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_get_str(0, "dir", buffer, &size), -1);
  EXPECT_EQ(nvs_get_blob(0, "dir", buffer, &size), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not a file"), std::string::npos);

  nvs_initialized = 0;
  EXPECT_EQ(nvs_find_key(0, "kept"), 1);
  EXPECT_EQ(nvs_set_aside(0, "kept"), 1);
}

// What was set aside before is never replaced, and a name that stays taken (a folder with
// content, or a file where a folder goes aside) never blocks the next: each goes to the first free
// name, however often it happened.
TEST_F(NvsTest, EachSetAsideTakesAFreeName) {
  const std::string dir = home.file("storage/");
  ASSERT_EQ(mkdir((dir + "v.bad").c_str(), 0755), 0);
  writeFile(dir + "v.bad/inside", "first");
  std::vector<std::string> names;
  for (const char* content : {"second", "third"}) {
    ASSERT_EQ(nvs_set_str(0, "v", content), 0);
    std::string aside;
    ASSERT_EQ(nvs_set_aside(0, "v", &aside), 0);
    names.push_back(aside);
  }
  ASSERT_EQ(mkdir((dir + "v").c_str(), 0755), 0);
  writeFile(dir + "v/inside", "fourth");
  std::string aside;
  ASSERT_EQ(nvs_set_aside(0, "v", &aside), 0);
  names.push_back(aside);
  EXPECT_EQ(names, (std::vector<std::string>{"v.bad.1", "v.bad.2", "v.bad.3"}));
  EXPECT_EQ(readFile(dir + "v.bad/inside"), "first");
  EXPECT_EQ(stored("v.bad.1"), std::string("second\0", 7));
  EXPECT_EQ(stored("v.bad.2"), std::string("third\0", 6));
  EXPECT_EQ(readFile(dir + "v.bad.3/inside"), "fourth");

  // The same for a folder with content at a temporary name, cleared by the next write.
  for (const char* name : {"v.tmp", "v.tmp.bad"}) {
    ASSERT_EQ(mkdir((dir + name).c_str(), 0755), 0);
    writeFile(dir + name + "/inside", name);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_set_str(0, "v", "stored"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "W (nvs_set_str): folder " + dir + "v.tmp set aside as " + dir + "v.tmp.bad.1\n");
  EXPECT_EQ(stored("v"), std::string("stored\0", 7));
  EXPECT_EQ(readFile(dir + "v.tmp.bad/inside"), "v.tmp.bad");
  EXPECT_EQ(readFile(dir + "v.tmp.bad.1/inside"), "v.tmp");

  // And for a folder in the value's own place, which would otherwise refuse every write of it.
  ASSERT_EQ(unlink((dir + "v").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "v").c_str(), 0755), 0);
  writeFile(dir + "v/inside", "fifth");
  testing::internal::CaptureStdout();
  EXPECT_EQ(nvs_set_str(0, "v", "again"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "W (nvs_set_str): folder " + dir + "v set aside as " + dir + "v.bad.4\n");
  EXPECT_EQ(stored("v"), std::string("again\0", 6));
  EXPECT_EQ(readFile(dir + "v.bad.4/inside"), "fifth");
}

TEST_F(NvsTest, FileInPlaceOfTheDirectoryIsNoStore) {
  TempDir other;
  writeFile(other.file("storage"), "a file");
  setenv("PEDALYARD_HOME", other.path().c_str(), 1);
  HostProfile::reload();
  EXPECT_EQ(nvs_open("storage", NVS_READWRITE, nullptr), 1);
  EXPECT_EQ(nvs_initialized, 0);
}

// A write that finds the disk full fails with the disk's reason, leaves the old file whole and
// nothing half-written beside it; once there is room again the same write succeeds.
TEST_F(NvsTest, FullDiskFailsTheWriteAndKeepsTheOldFile) {
  TempDir mountPoint;
  SmallDisk disk(mountPoint.path(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  setenv("PEDALYARD_HOME", mountPoint.path().c_str(), 1);
  HostProfile::reload();
  ASSERT_EQ(nvs_open("storage", NVS_READWRITE, nullptr), 0);
  const std::string dir = mountPoint.file("storage/");
  const std::string before(100000, 'o'), after(300000, 'n');
  ASSERT_EQ(nvs_set_blob(0, "slot", before.data(), int(before.size())), 0);
  disk.fill();

  // The caller, which knows what the file is for, tells the log: a value retried at every step
  // must not add a line of its own each time.
  struct Case {
    const char* key;
    bool text;
  } cases[] = {{"slot", false}, {"fresh", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.text ? nvs_set_str(0, c.key, after.c_str()) : nvs_set_blob(0, c.key, after.data(), int(after.size())), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(nvs_last_errno(), ENOSPC);
    EXPECT_EQ(access((dir + c.key + ".tmp").c_str(), F_OK), -1) << "a temporary file was left";
  }
  EXPECT_EQ(readFile(dir + "slot"), before);
  EXPECT_EQ(nvs_find_key(0, "fresh"), ESP_ERR_NVS_NOT_FOUND);

  disk.free();
  EXPECT_EQ(nvs_set_blob(0, "slot", after.data(), int(after.size())), 0);
  EXPECT_EQ(readFile(dir + "slot"), after);
}
