#pragma once
// Replacing a file so that neither a power cut, nor a kill, nor whatever stands at its temporary
// name can tear it, write through a link or make the writer wait: the bytes go to a file created
// new beside it, flushed and renamed over it, and the directory is flushed before the write counts
// as done. The stored values and the application image are both written this way, through the
// FileSystem seam.
#include <cstddef>
#include <string>
#include <sys/types.h>

// Renames `path` to a name beside it that nothing holds: "<path>.bad", or when that is taken (by
// what an earlier run set aside, or by a folder someone left there), the first free one of
// "<path>.bad.1", "<path>.bad.2", ... Nothing set aside before is replaced, so a name that stays
// taken can never block the value again. 0 with the name in `*aside`, else the system error number.
int moveAside(const std::string& path, std::string* aside);

// Frees the temporary name `temp` of whatever a kill, a power cut or a hand left there: a file, a
// link or a named pipe is removed (never opened, so nothing waits on a pipe and nothing follows a
// link), an empty folder too; a folder with content is kept aside (moveAside). 0 when the name is
// free, else the system error number.
int clearTemporary(const char* tag, const std::string& temp);

// The step of writeDurably that failed.
enum class DurableStep { Done, Clear, Create, Write, Mode, Rename, SyncDirectory };

struct DurableResult {
  DurableStep failed = DurableStep::Done;
  int error = 0;  // the system error number of the failed step
  bool done() const { return failed == DurableStep::Done; }
};

// Writes `length` bytes as the file `path` of the directory `dir`, through the temporary name
// `temp` in that directory. The new file is created with `createMode` (less the umask); with
// `exactMode` >= 0 it gets exactly that mode, set on the file this call created. On a failure
// before the rename the temporary file is removed and the old file stays as it was; a failed
// flush of the directory comes after the rename, so the new file may stand but is not durable. A
// folder standing at `path` itself is kept aside (moveAside) and the file takes its place.
DurableResult writeDurably(const char* tag, const std::string& dir, const std::string& path, const std::string& temp,
                           const void* data, size_t length, mode_t createMode, int exactMode = -1);
