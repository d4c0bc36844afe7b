#include "porting/Platform.h"

#include <cstdio>

#include "porting/CommandRunner.h"
#include "porting/HostCommandRunner.h"
#include "porting/HostProfile.h"
#include "porting/MakeDirectory.h"

namespace {
constexpr const char* TAG = "Platform";

// On the board "/home/" always exists; a PC's stand-in may not yet. Without it every storage
// access would fail and be retried, so it is made here, once, before anything is stored.
void makeHome(const std::string& home) {
  bool created = false;
  const std::string why = makeDirectory(home, &created);
  if (created) printf("I (%s): home directory %s created\n", TAG, home.c_str());
  if (!why.empty())
    printf("ERROR (%s): cannot create the home directory %s: %s; nothing can be stored\n", TAG, home.c_str(),
           why.c_str());
}
}  // namespace

void platform_select() {
  if (!HostProfile::isHost()) return;
  static HostCommandRunner hostRunner;
  setCommandRunner(&hostRunner);
  printf("I (%s): host profile, home %s\n", TAG, HostProfile::home().c_str());
  makeHome(HostProfile::home());
}
