#pragma once
// The real unit executable in the host profile with a temporary home directory.
#include <chrono>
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

// The client side of the unit's serial pseudo-terminal, which the serial transport names once it
// has opened its end, a moment after start; empty when it was not named within `timeout`.
inline std::string waitSerialPort(ChildProcess& unit, std::chrono::milliseconds timeout) {
  const std::string marker = "I (Serial): host serial port ";
  if (!unit.waitForOutput(marker, timeout)) return "";
  const std::string out = unit.output();
  const size_t at = out.find(marker) + marker.size();
  const size_t end = out.find('\n', at);
  return end == std::string::npos ? "" : out.substr(at, end - at);
}
