#pragma once
// The file-system calls whose order makes a stored value durable: the bytes, the flush of the
// file, the rename over the old file and the flush of the directory holding the new name. The
// storage writes through this seam so that a test can see the order of the steps or make one of
// them fail as a full or broken disk would. Each call answers as the system call of its name does
// (-1 with errno set on failure).
#include <cstddef>
#include <sys/types.h>

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual ssize_t write(int fd, const void* data, size_t length);
  virtual int syncFile(int fd);
  virtual int rename(const char* from, const char* to);
  // Makes the entries of the directory `dir` (its names, a rename into it) reach the disk.
  virtual int syncDirectory(const char* dir);

  // The one in use: the system's unless a test installed another.
  static FileSystem& current();
  // Installs `fileSystem` (tests); null restores the system's. It must outlive its use.
  static void install(FileSystem* fileSystem);
};
