#pragma once
// Test runner: records every call and answers from a script of (command prefix -> status, output).
#include <mutex>
#include <string>
#include <vector>

#include "porting/CommandRunner.h"

class RecordingCommandRunner : public CommandRunner {
 public:
  struct Call {
    enum Kind { Run, ReadLine, Script } kind;
    std::string command;
    std::string script;
  };
  struct Answer {
    std::string prefix;
    int status = 0;
    std::string output;  // empty: the command prints nothing
    bool startFails = false;
  };

  // The first answer whose prefix begins the command is used; unmatched commands succeed silently.
  void answer(const std::string& prefix, int status, const std::string& output = "", bool startFails = false);

  int run(const std::string& command) override;
  bool readFirstLine(const std::string& command, std::string& line, size_t maxChars) override;
  int runScript(const std::string& shell, const std::string& script) override;

  std::vector<Call> calls() const;
  std::vector<std::string> commands() const;
  void clear();

 private:
  Answer find(const std::string& command) const;
  void record(Call call);

  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
  std::vector<Call> calls_;
};
