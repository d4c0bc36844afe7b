#pragma once
// The host profile's runner: it logs what the board would run and answers without touching the
// PC (no GPIO, no thread pinning of other processes, no modules, no network changes). Only the
// application image inside the profile's home directory is really started.
// PEDALYARD_GPIOGET gives the line that "gpioget" prints (unset: it prints nothing).
#include "porting/CommandRunner.h"
#include "porting/ShellCommandRunner.h"

class HostCommandRunner : public CommandRunner {
 public:
  int run(const std::string& command) override;
  bool readFirstLine(const std::string& command, std::string& line, size_t maxChars) override;
  int runInForeground(const std::string& command, int& signal) override;
  int runScript(const std::string& shell, const std::string& script) override;

 private:
  ShellCommandRunner shell_;
};
