#pragma once
// Makes a directory read-only for everyone, root included, as a read-only disk or a home mounted
// read-only would be: the directory is bound onto itself read-only in this process's own mount
// namespace (MountNamespace.h), so only this process and those it starts see it so. Needs root;
// where it is not allowed, readOnly() is false and reason() says why.
#include <string>

class ReadOnlyDir {
 public:
  explicit ReadOnlyDir(const std::string& dir);
  ~ReadOnlyDir();  // writable again
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  bool readOnly() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};
