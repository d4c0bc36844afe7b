#include "tests/support/SmallDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tests/support/MountNamespace.h"

SmallDisk::SmallDisk(const std::string& dir, size_t bytes) : dir_(dir) {
  reason_ = ownMountNamespace();
  if (!reason_.empty()) return;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    reason_ = "tmpfs cannot be mounted on " + dir + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  int fd = open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Large pieces first, then ever smaller ones, down to the last byte the file system will take.
  std::vector<char> zeros(1 << 20, 'f');
  for (size_t piece = zeros.size(); piece > 0; piece /= 2)
    while (write(fd, zeros.data(), piece) == static_cast<ssize_t>(piece)) {
    }
  fsync(fd);
  close(fd);
}

void SmallDisk::free() { unlink((dir_ + "/.filler").c_str()); }

size_t SmallDisk::available() const {
  struct statvfs st {};
  if (statvfs(dir_.c_str(), &st) != 0) return 0;
  return static_cast<size_t>(st.f_bavail) * st.f_frsize;
}
