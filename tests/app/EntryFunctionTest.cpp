#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>

#include "tests/app/UnitProcess.h"

using namespace std::chrono_literals;

TEST(EntryFunction, HostProfileStaysUpPrintingStatistics) {
  UnitProcess unit;
  ChildProcess& p = unit.start();
  ASSERT_TRUE(p.waitForOutput("I (Thread): infoTasks create success", 30s)) << p.output();
  ASSERT_TRUE(p.waitForOutput("W (cpu 2): ", 30s)) << p.output();
  // A second round of the three lines follows about 2 s later ("cpu 2" ends a round).
  EXPECT_TRUE(p.waitForCount("W (cpu 2): ", 2, 20s));
  EXPECT_TRUE(p.running());

  std::string out = p.output();
  EXPECT_NE(out.find("I (Update): initialized"), std::string::npos);
  EXPECT_EQ(out.find("running update app"), std::string::npos) << "no GPIO answer: the application";
  // Memory locking either succeeds or is reported, and start-up goes on regardless.
  EXPECT_TRUE(out.find("All current and future memory pages locked") != std::string::npos ||
              out.find("ERROR (MemLock): Continuing without memory locking...") != std::string::npos);
  // Every statistics line, the first ones included, holds counts of ticks: never a negative one.
  std::istringstream lines(out);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("W (cycle ): ", 0) != 0 && line.rfind("W (cpu ", 0) != 0) continue;
    ++seen;
    const std::string figures = line.substr(line.find("): ") + 3);
    unsigned v[6];
    EXPECT_EQ(sscanf(figures.c_str(), "%u / %u max %u [%u %u] - %u", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6)
        << line;
    const size_t separator = figures.find(" - ");
    ASSERT_NE(separator, std::string::npos) << line;
    EXPECT_EQ(figures.find('-'), separator + 1) << line;
    EXPECT_EQ(figures.find('-', separator + 2), std::string::npos) << line;
  }
  EXPECT_GE(seen, 6);
  EXPECT_EQ(p.stop(SIGTERM), 128 + SIGTERM);
}

TEST(EntryFunction, MarkerMakesTheApplication) {
  UnitProcess unit;
  ChildProcess& p = unit.start({{"APP_CALLED", "1"}, {"PEDALYARD_GPIOGET", "1"}});
  ASSERT_TRUE(p.waitForOutput("I (Update): Started main app", 30s)) << p.output();
  ASSERT_TRUE(p.waitForOutput("infoTasks create success", 30s));
  EXPECT_EQ(p.output().find("running update app"), std::string::npos);
}

TEST(EntryFunction, GpioLineOneRunsTheImageThenBecomesTheUpdater) {
  UnitProcess unit;
  // The installed image records that it ran as the application, then ends.
  writeFile(unit.home.file("app_run"), "#!/bin/sh\necho \"image ran APP_CALLED=$APP_CALLED\"\nsleep 0.3\n");
  chmod(unit.home.file("app_run").c_str(), 0755);
  ChildProcess& p = unit.start({{"PEDALYARD_GPIOGET", "1"}});
  ASSERT_TRUE(p.waitForOutput("I (Update): running update app", 30s)) << p.output();
  std::string out = p.output();
  size_t ran = out.find("image ran APP_CALLED=1");
  ASSERT_NE(ran, std::string::npos) << out;
  EXPECT_LT(ran, out.find("I (Update): running update app")) << "the updater continues after the child ended";
  EXPECT_TRUE(p.waitForOutput("infoTasks create success", 30s));
}

TEST(EntryFunction, GpioLineZeroIsTheUpdaterAtOnce) {
  UnitProcess unit;
  ChildProcess& p = unit.start({{"PEDALYARD_GPIOGET", "0"}});
  ASSERT_TRUE(p.waitForOutput("I (Update): running update app", 30s)) << p.output();
  EXPECT_EQ(p.output().find("running "), p.output().find("running update app")) << "no image was started";
}

// A home directory that does not exist yet is made once, with one line, before anything is
// stored; one that cannot be made is named in one line.
TEST(EntryFunction, HostHomeIsMadeWhenMissing) {
  TempDir base;
  writeFile(base.file("file"), "in the way");
  struct Case {
    std::string home;
    std::string says;  // empty: nothing about the home directory
  };
  const Case cases[] = {
      {base.file("a/b/home"), "I (Platform): home directory " + base.file("a/b/home") + "/ created\n"},
      {base.path(), ""},
      {base.file("file/home"), "ERROR (Platform): cannot create the home directory " + base.file("file/home") + "/: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    UnitProcess unit;
    ChildProcess& p = unit.start({{"PEDALYARD_HOME", c.home}});
    ASSERT_TRUE(p.waitForOutput("I (Thread): infoTasks create success", 30s)) << p.output();
    p.stop(SIGTERM);
    std::string out = p.output();
    EXPECT_EQ(p.countInOutput("home directory "), c.says.empty() ? 0 : 1) << out;
    if (!c.says.empty()) {
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    if (c.says.rfind("I ", 0) == 0 || c.says.empty()) {
      struct stat st {};
      EXPECT_EQ(stat((c.home + "/storage").c_str(), &st), 0) << "storage made in the new home";
      EXPECT_EQ(out.find("Storage error"), std::string::npos) << out;
    }
  }
}
