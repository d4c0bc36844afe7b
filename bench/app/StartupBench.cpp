// The unit's start in the host profile, from exec to the first buffer the chain processed (the
// first frames in its output WAV file), and its resident memory then: with the two model lists
// empty, and with all 100 slots holding the standard ".nam" model, which the players parse and
// prewarm while the application is built. The home directory is prepared once and started from
// once before the measured starts, so no first-start file writing is counted.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/QuietStdout.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeList.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"

namespace {
using Clock = std::chrono::steady_clock;

std::string makeDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pedalyard_startbench.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Fills both model lists of a unit's home with the standard model, as transfers would.
void fillModelLists(const std::string& home) {
  QuietStdout quiet;
  setenv("PEDALYARD_HOME", home.c_str(), 1);
  HostProfile::reload();
  Storage::resetForTest();
  std::ifstream file(std::string(PEDALYARD_SHARED_DIR) + "/nam-golden/wavenet_a1_standard.nam", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::string block = text.str();
  block.resize(524288, '\0');
  auto* root = new NodeItem(nullptr, "root", "", "", "system");
  for (const char* key : {"nam_amp", "nam_drive"}) {
    NodeList list(root, key, "NAM list", "nam", 524288, 50, 1024, true);
    for (int slot = 0; slot < 50; ++slot)
      list.setElementAt(slot, "standard" + std::to_string(slot), reinterpret_cast<const uint8_t*>(block.data()));
  }
  Storage::resetForTest();
}

// A TCP port that was free a moment ago, for the unit's remote protocol.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

long statusKb(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

sf_count_t framesIn(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  return info.frames;
}

struct Start {
  double seconds = -1;
  long rssKb = -1;
  long peakKb = -1;
};

// The unit in the host profile on `home`, its output to /dev/null.
pid_t spawnUnit(const std::string& home, const std::string& out) {
  const std::string port = std::to_string(freePort());
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  setenv("PEDALYARD_HOST", "1", 1);
  setenv("PEDALYARD_HOME", home.c_str(), 1);
  setenv("PEDALYARD_AUDIO_IN", "sim", 1);
  setenv("PEDALYARD_AUDIO_OUT", out.c_str(), 1);
  setenv("PEDALYARD_TCP_PORT", port.c_str(), 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  unsetenv("APP_CALLED");
  unsetenv("PEDALYARD_GPIOGET");
  const std::string program = std::string(PEDALYARD_BINARY_DIR) + "/app/pedalyard";
  execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

Start startUnit(const std::string& home) {
  const std::string out = home + "/first.wav";
  std::filesystem::remove(out);
  const auto begin = Clock::now();
  const pid_t pid = spawnUnit(home, out);
  Start start;
  int status = 0;
  while (Clock::now() - begin < std::chrono::seconds(60) && waitpid(pid, &status, WNOHANG) == 0) {
    if (framesIn(out) > 0) {
      start.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
      start.rssKb = statusKb(pid, "VmRSS:");
      start.peakKb = statusKb(pid, "VmHWM:");
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  return start;
}

void BM_StartUpToFirstBuffer(benchmark::State& state) {
  const bool full = state.range(0) != 0;
  const std::string home = makeDir();
  if (full) fillModelLists(home);
  if (startUnit(home).seconds < 0) {  // writes every other file a first start writes
    state.SkipWithError("the unit did not process a buffer");
    return;
  }
  Start last;
  for (auto _ : state) {
    last = startUnit(home);
    if (last.seconds < 0) {
      state.SkipWithError("the unit did not process a buffer");
      break;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["rss_MB"] = static_cast<double>(last.rssKb) / 1024;
  state.counters["peak_rss_MB"] = static_cast<double>(last.peakKb) / 1024;
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_StartUpToFirstBuffer)->Arg(0)->Arg(1)->ArgName("full_lists")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace
