#pragma once
// The real runner: the system shell, exactly as the board uses it.
#include "porting/CommandRunner.h"

class ShellCommandRunner : public CommandRunner {
 public:
  int run(const std::string& command) override;
  bool readFirstLine(const std::string& command, std::string& line, size_t maxChars) override;
  int runInForeground(const std::string& command, int& signal) override;
  int runScript(const std::string& shell, const std::string& script) override;
};
