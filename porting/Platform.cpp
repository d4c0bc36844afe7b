#include "porting/Platform.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "porting/CommandRunner.h"
#include "porting/HostCommandRunner.h"
#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "Platform";

// On the board "/home/" always exists; a PC's stand-in may not yet. Without it every storage
// access would fail and be retried, so it is made here, once, before anything is stored.
void makeHome(const std::string& home) {
  std::error_code error;
  if (std::filesystem::is_directory(home, error)) return;
  if (std::filesystem::create_directories(home, error)) {
    printf("I (%s): home directory %s created\n", TAG, home.c_str());
    return;
  }
  if (!error && std::filesystem::is_directory(home, error)) return;  // made meanwhile by another process
  printf("ERROR (%s): cannot create the home directory %s: %s; nothing can be stored\n", TAG, home.c_str(),
         error ? error.message().c_str() : "a file of that name is in the way");
}
}  // namespace

void platform_select() {
  if (!HostProfile::isHost()) return;
  static HostCommandRunner hostRunner;
  setCommandRunner(&hostRunner);
  printf("I (%s): host profile, home %s\n", TAG, HostProfile::home().c_str());
  makeHome(HostProfile::home());
}
