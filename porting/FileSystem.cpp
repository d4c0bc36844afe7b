/*
 * Passes each call straight to the system call of its name and chooses the instance in use: the
 * static system one, unless install() stored another pointer, which is published with release and
 * read with acquire.
 */
#include "porting/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
FileSystem systemFileSystem;
std::atomic<FileSystem*> installed{nullptr};
}  // namespace

ssize_t FileSystem::write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }

int FileSystem::syncFile(int fd) { return ::fsync(fd); }

int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }

int FileSystem::syncDirectory(const char* dir) {
  const int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  // Saved because close may change errno, which the caller reads after a failed fsync.
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

FileSystem& FileSystem::current() {
  FileSystem* fileSystem = installed.load(std::memory_order_acquire);
  return fileSystem != nullptr ? *fileSystem : systemFileSystem;
}

void FileSystem::install(FileSystem* fileSystem) { installed.store(fileSystem, std::memory_order_release); }
