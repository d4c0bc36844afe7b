#include "tests/com/UnitHarness.h"

#include <fstream>

using namespace std::chrono_literals;

RunningUnit::RunningUnit() {
  port = freeTcpPort();
  process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  const std::string marker = "I (Serial): host serial port ";
  EXPECT_TRUE(process->waitForOutput(marker, 20s)) << process->output();
  std::string out = process->output();
  size_t at = out.find(marker);
  if (at != std::string::npos) {
    at += marker.size();
    serialPath = out.substr(at, out.find('\n', at) - at);
  }
}

RunningUnit::~RunningUnit() {
  if (process != nullptr) process->stop(SIGTERM);
}

std::unique_ptr<FramedClient> RunningUnit::client(Link link) {
  if (link == Link::Tcp) {
    auto tcp = std::make_unique<TcpClient>(port, 20s);
    EXPECT_TRUE(tcp->valid()) << process->output();
    return tcp;
  }
  // The transport opens its end about 2 s after it starts.
  EXPECT_TRUE(process->waitForOutput(" - load complete", 20s)) << process->output();
  auto serial = std::make_unique<SerialClient>(serialPath);
  EXPECT_TRUE(serial->valid()) << serialPath;
  return serial;
}

long RunningUnit::residentKb() {
  std::ifstream status("/proc/" + std::to_string(process->pid()) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void RunningUnit::expectHealthy() {
  EXPECT_TRUE(process->running());
  std::string out = process->output();
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}
