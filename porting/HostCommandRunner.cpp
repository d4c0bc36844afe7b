#include "porting/HostCommandRunner.h"

#include <cstdio>

#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "Host";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
}  // namespace

int HostCommandRunner::run(const std::string& command) {
  if (startsWith(command, HostProfile::home())) {
    printf("I (%s): running %s\n", TAG, command.c_str());
    fflush(stdout);
    return shell_.run(command);
  }
  printf("I (%s): not run on this PC: %s\n", TAG, command.c_str());
  return 0;
}

bool HostCommandRunner::readFirstLine(const std::string& command, std::string& line, size_t maxChars) {
  printf("I (%s): not run on this PC: %s\n", TAG, command.c_str());
  if (startsWith(command, "gpioget")) {
    std::string answer = HostProfile::value("PEDALYARD_GPIOGET");
    if (answer.empty()) return false;
    line = (answer + "\n").substr(0, maxChars);
    return true;
  }
  return false;
}

int HostCommandRunner::runScript(const std::string& shell, const std::string& script) {
  printf("I (%s): script for %s not run on this PC (%zu bytes)\n", TAG, shell.c_str(), script.size());
  return 0;
}
