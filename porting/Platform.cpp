#include "porting/Platform.h"

#include <cstdio>

#include "porting/CommandRunner.h"
#include "porting/HostCommandRunner.h"
#include "porting/HostProfile.h"

void platform_select() {
  if (!HostProfile::isHost()) return;
  static HostCommandRunner hostRunner;
  setCommandRunner(&hostRunner);
  printf("I (%s): host profile, home %s\n", "Platform", HostProfile::home().c_str());
}
