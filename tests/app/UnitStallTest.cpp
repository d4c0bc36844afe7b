// The running unit's model workers kept from running for a moment, again and again, as a busy PC
// or a virtual machine whose processor the host takes away does: every block meanwhile finds its
// worker busy, and the log tells of them at most once a second per player, never a line per
// block, while the unit goes on answering.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

namespace {

// The threads of `pid` named `name`.
std::vector<pid_t> threadsNamed(pid_t pid, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) found.push_back(static_cast<pid_t>(std::stoi(task.path().filename().string())));
  }
  return found;
}

// Stops one thread alone (a stop signal would stop the whole process) for `pause`, then lets it
// go on. False when this process may not trace the unit.
bool stall(pid_t thread, std::chrono::milliseconds pause) {
  if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) return false;
  if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0) {
    int status = 0;
    waitpid(thread, &status, __WALL);
    std::this_thread::sleep_for(pause);
  }
  return ptrace(PTRACE_DETACH, thread, nullptr, nullptr) == 0;
}
}  // namespace

TEST(UnitStall, OverrunsAreToldAtMostOnceASecondPerPlayer) {
  using namespace std::chrono;
  UnitProcess unit;
  const int port = freeTcpPort();
  // The generated signal, as the run script plays it: audio runs, and with it the players.
  ChildProcess* process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}, {"PEDALYARD_AUDIO_IN", "sim"}});
  ASSERT_TRUE(process->waitForOutput("I (Thread): comTasks create success", seconds(20))) << process->output();
  TcpClient client(port, seconds(20));
  ASSERT_TRUE(client.valid());
  // Both players on, so both workers take every block.
  for (const char* line : {"root\\app\\drive\\on_off:{\"value\":\"ON\"}", "root\\app\\amp\\on_off:{\"value\":\"ON\"}"})
    ASSERT_EQ(client.request(std::string("write ") + line, seconds(20)), std::string(line) + "\r\n");
  const std::vector<pid_t> workers = threadsNamed(process->pid(), "NAM player");
  ASSERT_EQ(workers.size(), 2u);
  const auto start = steady_clock::now();
  for (int i = 0; i < 20; ++i)
    for (pid_t worker : workers) {
      if (!stall(worker, milliseconds(40))) GTEST_SKIP() << "the unit's threads cannot be traced here";
      std::this_thread::sleep_for(milliseconds(20));
    }
  // The last ones are told by a compile pass a second after the line before at most.
  std::this_thread::sleep_for(milliseconds(1100));
  EXPECT_NE(client.request("read root\\app\\amp\\on_off", seconds(20)).find("\"ON\""), std::string::npos)
      << "the unit answers after the stalls";
  const double elapsed = duration<double>(steady_clock::now() - start).count();
  for (const char* line : {"ERROR (NamPlayer): CPU Overrun 2 0", "ERROR (NamPlayer): CPU Overrun 2 1"}) {
    SCOPED_TRACE(line);
    const int lines = process->countInOutput(line);
    EXPECT_GE(lines, 1) << "a stalled worker's blocks are told";
    EXPECT_LE(lines, int(elapsed) + 2) << process->output();
  }
  process->stop(SIGTERM);
}
