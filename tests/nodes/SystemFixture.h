#pragma once
// A unit's system tree on a temporary home, built in the test process and torn down after it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/RecordingCommandRunner.h"
#include "tests/support/TempDir.h"

class SystemFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    setCommandRunner(&runner);
    System::resetForTest();
  }
  void TearDown() override {
    System::resetForTest();
    setCommandRunner(nullptr);
    unsetenv("APP_CALLED");
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }
  // Builds the tree as the application (marker set) or, with the line reading 0, as the updater.
  void initialize(bool updateMode) {
    if (updateMode) {
      unsetenv("APP_CALLED");
      runner.answer("gpioget", 0, "0\n");
    } else {
      setenv("APP_CALLED", "1", 1);
    }
    System::initialize("kt0712");
  }

  TempDir home;
  RecordingCommandRunner runner;
};
