#include "porting/ShellCommandRunner.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
int exitStatus(int status) {
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The signals that ask a process to end: whoever stops this process means the one it waits for.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<pid_t> foregroundChild{0};
std::atomic<int> arrivedSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void passOn(int signal) {
  const int saved = errno;
  arrivedSignal.store(signal);
  const pid_t child = foregroundChild.load();
  if (child > 0) kill(child, signal);
  errno = saved;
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

int ShellCommandRunner::runInForeground(const std::string& command, int& signal) {
  signal = 0;
  // The shell gives way to the program, so that the signals passed on and the wait reach the
  // program itself, not a shell that would end and leave it running.
  const std::string line = "exec " + command;
  arrivedSignal.store(0);
  foregroundChild.store(0);
  struct sigaction pass {};
  pass.sa_handler = passOn;
  sigemptyset(&pass.sa_mask);
  pass.sa_flags = SA_RESTART;
  // A signal this process ignores (started under nohup) stays ignored, by the program too.
  struct sigaction previous[std::size(kPassedOn)];
  for (size_t i = 0; i < std::size(kPassedOn); ++i) {
    sigaction(kPassedOn[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) sigaction(kPassedOn[i], &pass, nullptr);
  }

  fflush(nullptr);
  // The program starts with the usual dispositions: exec drops the handler, keeps what is ignored.
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (child > 0) {
    foregroundChild.store(child);
    // A signal that came while the child was being made found no child to pass it to.
    if (const int early = arrivedSignal.load()) kill(child, early);
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
    }
    foregroundChild.store(0);
  }
  for (size_t i = 0; i < std::size(kPassedOn); ++i) sigaction(kPassedOn[i], &previous[i], nullptr);
  signal = arrivedSignal.exchange(0);
  return child > 0 ? exitStatus(status) : -1;
}

int ShellCommandRunner::runScript(const std::string& shell, const std::string& script) {
  FILE* pipe = popen(shell.c_str(), "w");
  if (pipe == nullptr) return -1;
  fwrite(script.data(), 1, script.size(), pipe);
  return exitStatus(pclose(pipe));
}
