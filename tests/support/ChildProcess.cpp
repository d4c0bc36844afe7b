#include "tests/support/ChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& program, const std::map<std::string, std::string>& env,
                           const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The child starts as from a terminal, whatever the test runner ignores (a runner started in
    // the background ignores SIGINT, one under nohup SIGHUP).
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    for (const auto& [k, v] : env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  fd_ = fds[0];
  fcntl(fd_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!exited_ && pid_ > 0) stop(SIGKILL);
  if (fd_ >= 0) close(fd_);
}

void ChildProcess::drain(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof(buffer));
    if (n <= 0) break;
    output_.append(buffer, static_cast<size_t>(n));
  }
}

bool ChildProcess::running() {
  if (exited_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return !exited_;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (output_.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    bool alive = running();
    drain(50);
    if (!alive) {
      drain(0);
      return output_.find(text) != std::string::npos;
    }
  }
}

bool ChildProcess::waitForCount(const std::string& text, int n, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (countInOutput(text) >= n) return true;
    if (std::chrono::steady_clock::now() >= end || !running()) return countInOutput(text) >= n;
    drain(50);
  }
}

int ChildProcess::countInOutput(const std::string& text) {
  drain(0);
  int n = 0;
  for (size_t pos = output_.find(text); pos != std::string::npos; pos = output_.find(text, pos + 1)) ++n;
  return n;
}

std::string ChildProcess::output() {
  drain(0);
  return output_;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= end) return -1;
    drain(20);
  }
  drain(0);
  return status_;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
  if (running()) kill(pid_, signal);
  return wait(timeout);
}
