#pragma once
// The one seam through which the unit drives outside tools (gpioget, taskset, nmcli, a root
// shell fed with scripts, ...). Every call blocks its caller until the command ends.
#include <cstddef>
#include <string>

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  // Runs a command line through the shell; its exit status, or -1 when it could not run.
  virtual int run(const std::string& command) = 0;

  // Runs a command and reads the first line of its output (at most `maxChars` characters, line end
  // kept). False when the command could not be started or printed nothing.
  virtual bool readFirstLine(const std::string& command, std::string& line, size_t maxChars) = 0;

  // Runs one program (a command line of a program and its arguments) through the shell, which
  // gives way to it, while SIGTERM, SIGINT and SIGHUP sent to this process are passed on to it; returns once it has ended, with its exit status (-1: it
  // could not run). `signal` becomes the last of those signals that arrived meanwhile, or 0.
  virtual int runInForeground(const std::string& command, int& signal) {
    signal = 0;
    return run(command);
  }

  // Starts `shell` with a pipe on its input, writes the whole script and closes it; the shell's
  // exit status, or -1 when it could not be started.
  virtual int runScript(const std::string& shell, const std::string& script) = 0;
};

// The runner chosen at start (the real shell unless the host profile or a test replaced it).
CommandRunner& commandRunner();

// Replaces the runner; the caller keeps ownership. Null restores the real shell.
void setCommandRunner(CommandRunner* runner);
