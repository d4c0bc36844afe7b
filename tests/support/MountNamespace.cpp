#include "tests/support/MountNamespace.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

const std::string& ownMountNamespace() {
  static const std::string result = [] {
    if (geteuid() != 0) return std::string("mounting a file system needs root");
    if (unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
    // Mounts made from here on must not reach the namespace this process came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return std::string();
  }();
  return result;
}
