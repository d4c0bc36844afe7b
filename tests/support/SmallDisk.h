#pragma once
// A small file system of its own (tmpfs) mounted on a directory, so that a test can fill it and
// free it again: the disk-full paths of the code under test meet a real full disk. The mount is
// made in this process's own mount namespace (MountNamespace.h). Mounting needs root; where it is not
// allowed, mounted() is false and reason() says why.
#include <cstddef>
#include <string>

class SmallDisk {
 public:
  SmallDisk(const std::string& dir, size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

  // Takes every free byte with a file of its own ("<dir>/.filler"); free() removes it.
  void fill();
  void free();
  // Bytes still free.
  size_t available() const;

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};
