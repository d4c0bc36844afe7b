#include "porting/Nvs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "porting/DurableWrite.h"
#include "porting/FileSystem.h"
#include "porting/HostProfile.h"

char nvs_path[256] = {};
int nvs_initialized = 0;

namespace {
// What a write names its file until the file is whole.
constexpr char kTemporarySuffix[] = ".tmp";

std::string keyPath(const char* key) { return std::string(nvs_path) + "/" + key; }

enum class ReadKind { Blob, Text };

esp_err_t readFile(const char* tag, const char* key, char* buffer, size_t* size, ReadKind kind) {
  if (!nvs_initialized || buffer == nullptr || size == nullptr || key == nullptr) return 1;
  std::string path = keyPath(key);
  struct stat st {};
  // Only a regular file holds a value: a directory reads as anything its file system reports,
  // opening a named pipe or a device may wait for a writer or reach hardware, and a link would
  // bring in a file from anywhere (shown to every client as the value). Those are told apart
  // before anything is opened; the open itself cannot wait or follow a link either, should the
  // path be replaced in between, and what it opened is looked at again.
  if (lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    printf("ERROR (%s): not a file %s\n", tag, path.c_str());
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0) {
    printf("ERROR (%s): fstat error %s\n", tag, path.c_str());
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    printf("ERROR (%s): not a file %s\n", tag, path.c_str());
    close(fd);
    return -1;
  }
  size_t fileSize = static_cast<size_t>(st.st_size);
  // A stored text carries its terminator; one that fills the buffer without it cannot be held.
  bool tooLarge = fileSize > *size;
  if (kind == ReadKind::Text && fileSize == *size && fileSize > 0) {
    char last = 0;
    tooLarge = pread(fd, &last, 1, static_cast<off_t>(fileSize - 1)) != 1 || last != '\0';
  }
  if (tooLarge) {
    if (kind == ReadKind::Blob)
      printf("ERROR (%s): st_size error %s %lx %lx\n", tag, path.c_str(), static_cast<unsigned long>(fileSize),
             static_cast<unsigned long>(*size));
    else
      printf("ERROR (%s): st_size error %s\n", tag, path.c_str());
    close(fd);
    return -1;
  }
  size_t got = 0;
  while (got < fileSize) {
    ssize_t n = read(fd, buffer + got, fileSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (kind == ReadKind::Blob)
    memset(buffer + got, 0, *size - got);
  else if (got < *size)
    buffer[got] = '\0';
  if (got != fileSize) {
    printf("ERROR (%s): bytes_read error %s\n", tag, path.c_str());
    return -1;
  }
  return 0;
}

// The system error number of this thread's last failed write.
thread_local int lastWriteErrno = 0;

// Records why a write failed; -1. The caller, which knows what the file holds, tells the log.
esp_err_t writeFailed(int error) {
  lastWriteErrno = error != 0 ? error : EIO;
  return -1;
}

// Writes through a temporary file in the same directory, flushed and renamed over the old one,
// then flushes the directory, so that a power cut leaves either the old or the new value, never a
// torn one, and a write reported done is not undone by a lost rename. A write that fails (a full
// disk) removes its temporary file and leaves the old file as it was.
esp_err_t writeFile(const char* tag, const char* key, const void* data, size_t length) {
  std::string path = keyPath(key);
  const DurableResult written = writeDurably(tag, nvs_path, path, path + kTemporarySuffix, data, length, 0666);
  return written.done() ? 0 : writeFailed(written.error);
}
}  // namespace

esp_err_t nvs_flash_init() { return 0; }

esp_err_t nvs_open(const char* name, nvs_open_mode_t, nvs_handle_t*) {
  snprintf(nvs_path, sizeof(nvs_path), "%s%s", HostProfile::home().c_str(), name);
  struct stat st {};
  // The directory needs search permission for anyone but root to use it. Something else in its
  // place (a file) is no store: every write would fail behind a successful open.
  int error = 0;
  if (stat(nvs_path, &st) == 0)
    error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  else if (mkdir(nvs_path, 0755) != 0)
    error = errno;
  if (error != 0) {
    writeFailed(error);
    nvs_initialized = 0;
    return 1;
  }
  nvs_initialized = 1;
  return 0;
}

esp_err_t nvs_get_blob(nvs_handle_t, const char* key, void* buffer, size_t* size) {
  return readFile("nvs_get_blob", key, static_cast<char*>(buffer), size, ReadKind::Blob);
}

esp_err_t nvs_get_str(nvs_handle_t, const char* key, char* buffer, size_t* size) {
  return readFile("nvs_get_str", key, buffer, size, ReadKind::Text);
}

esp_err_t nvs_set_blob(nvs_handle_t, const char* key, const void* buffer, int length) {
  if (!nvs_initialized || buffer == nullptr || key == nullptr || length < 0) return 1;
  return writeFile("nvs_set_blob", key, buffer, static_cast<size_t>(length));
}

esp_err_t nvs_set_str(nvs_handle_t, const char* key, const char* text) {
  if (!nvs_initialized || text == nullptr || key == nullptr) return 1;
  return writeFile("nvs_set_str", key, text, strlen(text) + 1);
}

int nvs_last_errno() { return lastWriteErrno; }

esp_err_t nvs_find_key(nvs_handle_t, const char* key) {
  if (!nvs_initialized || key == nullptr) return 1;
  std::string path = keyPath(key);
  struct stat st {};
  // The name itself: a link, even a dangling one, is something stored there that holds no value.
  if (lstat(path.c_str(), &st) == 0) return 0;
  if (errno == ENOENT || errno == ENOTDIR) return ESP_ERR_NVS_NOT_FOUND;
  printf("ERROR (%s): stat error %s %s\n", "nvs_find_key", path.c_str(), strerror(errno));
  return -1;
}

esp_err_t nvs_erase_key(nvs_handle_t, const char* key) {
  if (!nvs_initialized || key == nullptr) return 1;
  std::string path = keyPath(key);
  if (unlink(path.c_str()) == 0) return 0;
  if (errno == ENOENT) return ESP_ERR_NVS_NOT_FOUND;
  printf("ERROR (%s): unlink error %s %s\n", "nvs_erase_key", path.c_str(), strerror(errno));
  return -1;
}

esp_err_t nvs_commit(nvs_handle_t) {
  if (!nvs_initialized) return 1;
  if (FileSystem::current().syncDirectory(nvs_path) != 0) {
    printf("ERROR (%s): sync error %s %s\n", "nvs_commit", nvs_path, strerror(errno));
    return -1;
  }
  return 0;
}

esp_err_t nvs_set_aside(nvs_handle_t, const char* key, std::string* aside) {
  if (!nvs_initialized || key == nullptr) return 1;
  std::string path = keyPath(key);
  std::string name;
  if (int error = moveAside(path, &name)) {
    printf("ERROR (%s): rename error %s %s\n", "nvs_set_aside", path.c_str(), strerror(error));
    return -1;
  }
  if (aside != nullptr) *aside = name.substr(strlen(nvs_path) + 1);
  return 0;
}

int nvs_remove_temporaries(nvs_handle_t) {
  if (!nvs_initialized) return -1;
  DIR* dir = opendir(nvs_path);
  if (dir == nullptr) {
    printf("ERROR (%s): opendir error %s %s\n", "nvs_remove_temporaries", nvs_path, strerror(errno));
    return -1;
  }
  std::vector<std::string> found;
  constexpr size_t kSuffix = sizeof(kTemporarySuffix) - 1;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > kSuffix && name.compare(name.size() - kSuffix, kSuffix, kTemporarySuffix) == 0)
      found.push_back(name);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& name : found) {
    const std::string path = keyPath(name.c_str());
    if (int error = clearTemporary("nvs_remove_temporaries", path))
      printf("ERROR (%s): %s not removed: %s\n", "nvs_remove_temporaries", path.c_str(), strerror(error));
    else
      ++removed;
  }
  return removed;
}
