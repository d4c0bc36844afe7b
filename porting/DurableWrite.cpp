#include "porting/DurableWrite.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "porting/FileSystem.h"

int moveAside(const std::string& path, std::string* aside) {
  // Enough for every set-aside a unit could make in its life; the loop must end even so.
  constexpr int kMostAsideNames = 10000;
  for (int n = 0; n < kMostAsideNames; ++n) {
    std::string name = path + ".bad";
    if (n > 0) name += '.' + std::to_string(n);
    int moved = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that cannot refuse to replace: the name is looked at first instead.
      struct stat st {};
      if (lstat(name.c_str(), &st) == 0) continue;
      moved = rename(path.c_str(), name.c_str());
    }
    if (moved == 0) {
      *aside = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int clearTemporary(const char* tag, const std::string& temp) {
  if (unlink(temp.c_str()) == 0 || errno == ENOENT) return 0;
  const int unlinkError = errno;
  struct stat st {};
  // A folder is refused by unlink (EISDIR, or EPERM elsewhere); anything else that cannot be
  // removed keeps the name taken.
  if (lstat(temp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return unlinkError;
  if (rmdir(temp.c_str()) == 0 || errno == ENOENT) return 0;
  std::string aside;
  if (int error = moveAside(temp, &aside)) return error;
  printf("W (%s): folder %s set aside as %s\n", tag, temp.c_str(), aside.c_str());
  return 0;
}

DurableResult writeDurably(const char* tag, const std::string& dir, const std::string& path, const std::string& temp,
                           const void* data, size_t length, mode_t createMode, int exactMode) {
  FileSystem& fs = FileSystem::current();
  DurableResult result;
  auto fail = [&result](DurableStep step, int error) {
    result.failed = step;
    result.error = error != 0 ? error : EIO;
    return result;
  };
  if (int error = clearTemporary(tag, temp)) return fail(DurableStep::Clear, error);
  // Only a file made by this open is written: should something take the name meanwhile, the open
  // fails instead of waiting on a pipe or following a link.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, createMode);
  if (fd < 0) return fail(DurableStep::Create, errno);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t written = 0;
  DurableStep step = DurableStep::Done;
  int error = 0;
  while (written < length) {
    ssize_t n = fs.write(fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      step = DurableStep::Write;
      error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (step == DurableStep::Done && exactMode >= 0 && fchmod(fd, static_cast<mode_t>(exactMode)) != 0) {
    step = DurableStep::Mode;
    error = errno;
  }
  if (step == DurableStep::Done && fs.syncFile(fd) != 0) {
    step = DurableStep::Write;
    error = errno;
  }
  if (close(fd) != 0 && step == DurableStep::Done) {
    step = DurableStep::Write;
    error = errno;
  }
  if (step == DurableStep::Done && fs.rename(temp.c_str(), path.c_str()) != 0) {
    step = DurableStep::Rename;
    error = errno;
    // A folder in the file's own place would refuse every write of it for the rest of the run: it
    // is kept aside as one found there at the start would be, and the file takes its place.
    struct stat st {};
    if (error == EISDIR && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string aside;
      error = moveAside(path, &aside);
      if (error == 0) {
        printf("W (%s): folder %s set aside as %s\n", tag, path.c_str(), aside.c_str());
        if (fs.rename(temp.c_str(), path.c_str()) == 0)
          step = DurableStep::Done;
        else
          error = errno;
      }
    }
  }
  if (step != DurableStep::Done) {
    unlink(temp.c_str());
    return fail(step, error);
  }
  if (fs.syncDirectory(dir.c_str()) != 0) return fail(DurableStep::SyncDirectory, errno);
  return result;
}
