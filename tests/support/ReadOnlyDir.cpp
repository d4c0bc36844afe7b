#include "tests/support/ReadOnlyDir.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

#include "tests/support/MountNamespace.h"

ReadOnlyDir::ReadOnlyDir(const std::string& dir) : dir_(dir) {
  reason_ = ownMountNamespace();
  if (!reason_.empty()) return;
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    reason_ = dir + " cannot be bound: " + std::strerror(errno);
    return;
  }
  mounted_ = true;
  // A bind mount takes its read-only flag only from a remount of itself.
  if (mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    reason_ = dir + " cannot be made read-only: " + std::strerror(errno);
    umount2(dir.c_str(), MNT_DETACH);
    mounted_ = false;
  }
}

ReadOnlyDir::~ReadOnlyDir() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}
