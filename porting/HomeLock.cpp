#include "porting/HomeLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "Home";

// Close-on-exec: the commands the unit runs must not carry the lock (a child left running would
// keep the home locked after the unit ended). Only the application the update application runs
// gets it, on purpose.
int lockFd = -1;

int lockNow(int fd) {
  int locked = -1;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

// The descriptor of the lock this process was started under: the update application's locked
// home, open in this process too. Anything else the variable names (a stale or made-up number, a
// descriptor of another file) is no lock and is left alone. -1 when there is none; the variable is
// gone afterwards either way, so that nothing this process starts takes it for its own.
int inheritedLock() {
  const char* named = getenv(HomeLock::kInheritedVariable);
  if (named == nullptr) return -1;
  char* end = nullptr;
  errno = 0;
  const long number = strtol(named, &end, 10);
  const bool wellFormed = errno == 0 && end != named && *end == '\0' && number >= 0 && number < 65536;
  unsetenv(HomeLock::kInheritedVariable);
  if (!wellFormed || getenv("APP_CALLED") == nullptr) return -1;
  const int fd = static_cast<int>(number);
  struct stat opened {}, home {};
  if (fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode) || stat(HostProfile::home().c_str(), &home) != 0 ||
      opened.st_dev != home.st_dev || opened.st_ino != home.st_ino)
    return -1;
  // The lock belongs to the open directory this process shares with the update application, so
  // locking it again succeeds only when it is that one; another process's lock refuses it.
  if (lockNow(fd) != 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}
}  // namespace

HomeLock::Result HomeLock::take() {
  if (lockFd >= 0) return Result::Held;
  const int inherited = inheritedLock();
  if (inherited >= 0) {
    lockFd = inherited;
    return Result::Held;
  }
  const std::string& path = HostProfile::home();
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result::Unavailable;
  if (lockNow(fd) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Result::Taken : Result::Unavailable;
  }
  lockFd = fd;
  return Result::Held;
}

void HomeLock::shareWithNextProgram() {
  if (lockFd < 0) return;
  if (fcntl(lockFd, F_SETFD, 0) != 0) return;
  setenv(kInheritedVariable, std::to_string(lockFd).c_str(), 1);
}

void HomeLock::keepToSelf() {
  unsetenv(kInheritedVariable);
  if (lockFd >= 0) fcntl(lockFd, F_SETFD, FD_CLOEXEC);
}

void HomeLock::holdOrEnd() {
  switch (take()) {
    case Result::Held: return;
    case Result::Unavailable:
      printf("W (%s): the home %s cannot be locked (%s): a second unit on it would not be kept out\n", TAG,
             HostProfile::home().c_str(), strerror(errno));
      return;
    case Result::Taken: break;
  }
  printf("ERROR (%s): the home %s is used by another unit running now; end that unit, or choose another home "
         "with PEDALYARD_HOME=DIR\n",
         TAG, HostProfile::home().c_str());
  fflush(stdout);
  // Nothing of this unit has started yet: nothing to store, no thread to stop.
  _exit(1);
}
