#include "tests/com/UnitHarness.h"

#include <fstream>

using namespace std::chrono_literals;

RunningUnit::RunningUnit(std::map<std::string, std::string> env) {
  port = freeTcpPort();
  env["PEDALYARD_TCP_PORT"] = std::to_string(port);
  process = &unit.start(std::move(env));
  serialPath = waitSerialPort(*process, 60s);
  EXPECT_FALSE(serialPath.empty()) << process->output();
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
