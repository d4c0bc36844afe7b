#pragma once
// The real unit executable in the host profile with a temporary home directory.
#include <map>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

struct UnitProcess {
  static std::string executable() { return std::string(PEDALYARD_BINARY_DIR) + "/app/pedalyard"; }

  // Starts the unit; `env` adds to (or, with an empty value, removes from) the host profile.
  ChildProcess& start(std::map<std::string, std::string> env = {}) {
    env.emplace("PEDALYARD_HOST", "1");
    env.emplace("PEDALYARD_HOME", home.path());
    env.emplace("APP_CALLED", "");
    env.emplace("PEDALYARD_GPIOGET", "");
    // Keeps the unit off a developer PC's own Bluetooth adapter unless a test brings its bus.
    env.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
    process = std::make_unique<ChildProcess>(executable(), env);
    return *process;
  }

  TempDir home;
  std::unique_ptr<ChildProcess> process;
};
