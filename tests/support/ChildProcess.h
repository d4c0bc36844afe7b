#pragma once
// Starts a program as a child process with extra environment variables and collects what it
// prints on standard output and standard error, for tests that drive the real executable.
#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::map<std::string, std::string>& env,
               const std::vector<std::string>& args = {});
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output contains `text` (true) or the time runs out or the child ends (false).
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // Waits until `text` occurs at least `n` times in the output.
  bool waitForCount(const std::string& text, int n, std::chrono::milliseconds timeout);
  // Number of occurrences of `text` in the output so far.
  int countInOutput(const std::string& text);
  // Everything printed so far (standard output and standard error interleaved).
  std::string output();
  bool running();
  // Sends a signal and waits for the exit status (-1 when it did not end in time).
  int stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits for the child to end by itself; its exit status, or -1 on time-out.
  int wait(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  void drain(int timeoutMs);

  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = -1;
  bool exited_ = false;
  std::string output_;
};
