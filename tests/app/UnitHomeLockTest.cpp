// One unit per home: a second unit started on a home another unit runs on ends at once, saying
// so, and the first keeps serving with its values; the lock goes with the process however it
// ends, so a killed unit never keeps the next one out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <string>

#include "tests/app/RunningApp.h"

namespace {
using namespace std::chrono_literals;

const std::string kVol = "root\\app\\output\\vol", kAlias = "root\\sys\\alias";

class UnitHomeLock : public RunningApp {
 protected:
  // Another unit on the same home, on a port of its own.
  ChildProcess& startSecond(UnitProcess& second, std::map<std::string, std::string> env = {}) {
    env.emplace("PEDALYARD_HOME", unit.home.path());
    env.emplace("PEDALYARD_TCP_PORT", std::to_string(freeTcpPort()));
    return second.start(env);
  }
  // What the unit says when its home is taken: the home, another unit, the way out.
  void expectRefused(ChildProcess& p) {
    const std::string out = p.output();
    EXPECT_NE(out.find("ERROR (Home): the home " + unit.home.path() + "/ is used by another unit"), std::string::npos)
        << out;
    EXPECT_NE(out.find("choose another home with PEDALYARD_HOME="), std::string::npos) << out;
    EXPECT_EQ(p.countInOutput("ERROR (Home)"), 1) << out;
    // It ended before anything of the home was read or written.
    EXPECT_EQ(out.find("Storage"), std::string::npos) << out;
    EXPECT_EQ(out.find("comTasks"), std::string::npos) << out;
  }
};
}  // namespace

TEST_F(UnitHomeLock, ASecondUnitEndsAndTheFirstKeepsServingWithItsValues) {
  write(kVol, "77.000000");
  write(kAlias, "\"first\"");

  UnitProcess second;
  ChildProcess& p = startSecond(second);
  EXPECT_EQ(p.wait(10s), 1) << p.output();
  expectRefused(p);

  // The first one still answers, takes changes, and stores them for its next start.
  EXPECT_EQ(value(kVol), "77.000000");
  write(kAlias, "\"still first\"");
  restart();
  EXPECT_EQ(value(kVol), "77.000000");
  EXPECT_EQ(value(kAlias), "\"still first\"");
}

// Only the locked home an update application hands to the application it runs is a lock held with
// it: a unit started as that application would be, naming any other descriptor, is refused.
TEST_F(UnitHomeLock, AUnitNamingALockItWasNotGivenIsRefused) {
  for (const char* named : {"0", "1", "2", "3", "99", "-1", "x"}) {
    SCOPED_TRACE(named);
    UnitProcess second;
    ChildProcess& p = startSecond(second, {{"APP_CALLED", "1"}, {"PEDALYARD_HOME_LOCK_FD", named}});
    EXPECT_EQ(p.wait(10s), 1) << p.output();
    expectRefused(p);
  }
  // The first one still serves.
  write(kAlias, "\"still first\"");
  EXPECT_EQ(value(kAlias), "\"still first\"");
}

TEST_F(UnitHomeLock, AKilledUnitLeavesNoLockBehind) {
  closeMidi();
  client.reset();
  EXPECT_EQ(process->stop(SIGKILL, 30s), 128 + SIGKILL);
  process = nullptr;

  // The next unit on the home starts at once and serves.
  start();
  write(kVol, "60.000000");
  EXPECT_EQ(value(kVol), "60.000000");
  EXPECT_EQ(process->output().find("ERROR (Home)"), std::string::npos) << process->output();
}

// Two units started at the same moment on one home: exactly one runs.
TEST_F(UnitHomeLock, OfTwoStartedTogetherExactlyOneRuns) {
  closeMidi();
  client.reset();
  EXPECT_NE(process->stop(SIGTERM, 30s), -1);
  process = nullptr;

  UnitProcess a, b;
  ChildProcess& pa = startSecond(a);
  ChildProcess& pb = startSecond(b);
  // The one refused ends by itself; the other runs on.
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (pa.running() && pb.running() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(10ms);
  ChildProcess& refused = pa.running() ? pb : pa;
  ChildProcess& runs = pa.running() ? pa : pb;
  EXPECT_EQ(refused.wait(10s), 1) << refused.output();
  expectRefused(refused);
  EXPECT_TRUE(runs.waitForOutput("I (Thread): comTasks create success", 60s)) << runs.output();
  EXPECT_TRUE(runs.running());
  EXPECT_EQ(runs.countInOutput("ERROR (Home)"), 0);
  runs.stop(SIGTERM, 30s);
}
