#pragma once
// The real unit process in the host profile, with its TCP port taken from the environment and its
// serial port on a pseudo-terminal, and clients for both.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/app/UnitProcess.h"
#include "tests/com/ComClients.h"

enum class Link { Tcp, Serial };

class RunningUnit {
 public:
  // `env` adds to the host profile (PEDALYARD_GPIOGET=0 starts the update application, say).
  explicit RunningUnit(std::map<std::string, std::string> env = {});
  ~RunningUnit();

  // A new client over the link; fails the test when none could be made.
  std::unique_ptr<FramedClient> client(Link link);
  // The unit's resident memory in kB, from /proc.
  long residentKb();
  // The process still runs and printed no sanitizer report.
  void expectHealthy();

  UnitProcess unit;
  ChildProcess* process = nullptr;
  int port = 0;
  std::string serialPath;
};

inline std::string linkName(const testing::TestParamInfo<Link>& info) {
  return info.param == Link::Tcp ? "Tcp" : "Serial";
}
