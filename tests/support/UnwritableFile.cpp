#include "tests/support/UnwritableFile.h"

#include <cerrno>
#include <utility>

UnwritableFile::UnwritableFile(std::string path, int error) : path_(std::move(path)), error_(error) {
  FileSystem::install(this);
}

UnwritableFile::~UnwritableFile() { release(); }

void UnwritableFile::release() {
  if (installed_) FileSystem::install(nullptr);
  installed_ = false;
}

int UnwritableFile::rename(const char* from, const char* to) {
  if (path_ == to) {
    errno = error_;
    return -1;
  }
  return FileSystem::rename(from, to);
}
