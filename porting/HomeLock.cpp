#include "porting/HomeLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "porting/HostProfile.h"

namespace {
constexpr const char* TAG = "Home";

// Close-on-exec: the commands the unit runs must not carry the lock (a child left running would
// keep the home locked after the unit ended).
int lockFd = -1;
}  // namespace

HomeLock::Result HomeLock::take() {
  if (lockFd >= 0) return Result::Held;
  const std::string& path = HostProfile::home();
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Result::Unavailable;
  int locked = -1;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? Result::Taken : Result::Unavailable;
  }
  lockFd = fd;
  return Result::Held;
}

void HomeLock::release() {
  if (lockFd < 0) return;
  close(lockFd);
  lockFd = -1;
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
