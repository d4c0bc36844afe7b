#include "porting/RecordingCommandRunner.h"

void RecordingCommandRunner::answer(const std::string& prefix, int status, const std::string& output,
                                    bool startFails) {
  std::lock_guard lock(mutex_);
  answers_.push_back({prefix, status, output, startFails});
}

RecordingCommandRunner::Answer RecordingCommandRunner::find(const std::string& command) const {
  std::lock_guard lock(mutex_);
  for (const auto& a : answers_)
    if (command.compare(0, a.prefix.size(), a.prefix) == 0) return a;
  return {};
}

void RecordingCommandRunner::record(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

int RecordingCommandRunner::run(const std::string& command) {
  record({Call::Run, command, {}});
  Answer a = find(command);
  return a.startFails ? -1 : a.status;
}

bool RecordingCommandRunner::readFirstLine(const std::string& command, std::string& line, size_t maxChars) {
  record({Call::ReadLine, command, {}});
  Answer a = find(command);
  if (a.startFails || a.output.empty()) return false;
  size_t eol = a.output.find('\n');
  std::string first = eol == std::string::npos ? a.output : a.output.substr(0, eol + 1);
  line = first.substr(0, maxChars);
  return true;
}

int RecordingCommandRunner::runScript(const std::string& shell, const std::string& script) {
  record({Call::Script, shell, script});
  Answer a = find(shell);
  return a.startFails ? -1 : a.status;
}

std::vector<RecordingCommandRunner::Call> RecordingCommandRunner::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> RecordingCommandRunner::commands() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_) out.push_back(c.command);
  return out;
}

void RecordingCommandRunner::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
