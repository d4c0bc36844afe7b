#include "porting/ShellCommandRunner.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace {
int exitStatus(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
}  // namespace

int ShellCommandRunner::run(const std::string& command) { return exitStatus(system(command.c_str())); }

bool ShellCommandRunner::readFirstLine(const std::string& command, std::string& line, size_t maxChars) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::vector<char> buffer(maxChars + 1, '\0');
  bool got = fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr;
  pclose(pipe);
  if (!got) return false;
  line.assign(buffer.data());
  return true;
}

int ShellCommandRunner::runScript(const std::string& shell, const std::string& script) {
  FILE* pipe = popen(shell.c_str(), "w");
  if (pipe == nullptr) return -1;
  fwrite(script.data(), 1, script.size(), pipe);
  return exitStatus(pclose(pipe));
}
