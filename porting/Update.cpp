#include "porting/Update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/Hex.h"
#include "porting/HomeLock.h"
#include "porting/HostProfile.h"
#include "porting/LogText.h"
#include "porting/StringUtils.h"

namespace {
constexpr const char* TAG = "Update";

// A size is plain decimal digits, 1 ... max; anything else is no size.
int parseSize(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= Update::max_image_bytes ? value : -1;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

uint8_t* Update::update_handle = nullptr;
int Update::update_bytes = 0;
int Update::received_bytes = 0;
bool Update::enabled = false;
bool Update::recovery = false;
bool Update::initialized = false;
uint64_t Update::owner = 0;
int64_t Update::heardUs = 0;
RepeatLimiter Update::refusals{1000000};

std::string Update::imagePath() { return HostProfile::homePath("app_run"); }

void Update::initialize() {
  enabled = true;
  printf("I (%s): initialized\n", TAG);
  if (getenv("APP_CALLED") != nullptr) {
    printf("I (%s): Started main app\n", TAG);
  } else {
    std::string line;
    if (commandRunner().readFirstLine("gpioget 0 40", line, 9)) {
      setenv("APP_CALLED", "1", 1);
      if (!line.empty() && line[0] == '1') runApplication();
      printf("I (%s): running update app\n", TAG);
      recovery = true;
    }
  }
  initialized = true;
}

std::string Update::applicationCommand() {
  std::string command(1, '\'');
  command += escape_sh(imagePath());
  command += '\'';
  return command;
}

void Update::runApplication() {
  fflush(stdout);
  // The application uses the home under this process's lock, which it holds with it: the home is
  // never free while either runs.
  HomeLock::shareWithNextProgram();
  int stoppedBy = 0;
  commandRunner().runInForeground(applicationCommand(), stoppedBy);
  HomeLock::keepToSelf();
  if (stoppedBy != 0) {
    // Whoever stopped the unit stopped both: this process ends as the signal asks, as the
    // application did. Nothing of its own is pending yet.
    fflush(stdout);
    std::signal(stoppedBy, SIG_DFL);
    raise(stoppedBy);
  }
}

void Update::resetForTest() {
  update_abort();
  refusals = RepeatLimiter(1000000);
  enabled = recovery = initialized = false;
}

void Update::update_abort() {
  free(update_handle);
  update_handle = nullptr;
  update_bytes = 0;
  received_bytes = 0;
  owner = 0;
}

void Update::drop(const char* why) {
  printf("W (%s): upload of %d bytes dropped after %d: %s\n", TAG, update_bytes, received_bytes, why);
  update_abort();
}

void Update::clientGone(uint64_t client) {
  if (update_handle != nullptr && client == owner) drop("its client went away");
}

void Update::dropSilent(int64_t nowUs) {
  if (update_handle != nullptr && nowUs - heardUs > silenceUs) drop("its client fell silent");
}

bool Update::ownedBy(uint64_t client, int64_t nowUs) {
  dropSilent(nowUs);
  if (update_handle == nullptr || client == owner) return true;
  const uint32_t times = refusals.take(1, nowUs);
  if (times == 1)
    printf("W (%s): refused: another client's upload is under way\n", TAG);
  else if (times > 1)
    printf("W (%s): refused: another client's upload is under way (%u times)\n", TAG, times);
  return false;
}

std::string Update::update_start(const std::string& size, uint64_t client) {
  if (!initialized) initialize();
  const int64_t now = esp_timer_get_time();
  if (!ownedBy(client, now)) return "0";
  update_abort();
  printf("I (%s): start: %s\n", TAG, logText(size).c_str());
  int bytes = parseSize(size);
  if (bytes < 0) {
    printf("ERROR (%s): invalid image size\n", TAG);
    return "0";
  }
  update_handle = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
  if (update_handle == nullptr) {
    printf("ERROR (%s): no memory for %d bytes\n", TAG, bytes);
    return "0";
  }
  update_bytes = bytes;
  owner = client;
  heardUs = now;
  return std::to_string(batch_size);
}

std::string Update::update_data(const std::string& hex, uint64_t client) {
  const int64_t now = esp_timer_get_time();
  // To the other clients no upload is pending: the same reply as when none is.
  if (!ownedBy(client, now)) return "0";
  if (update_handle != nullptr) heardUs = now;
  if (!isHexPairs(hex) || received_bytes >= update_bytes) {
    printf("ERROR (%s): failed\n", TAG);
    return std::to_string(received_bytes);
  }
  size_t pairs = hex.size() / 2;
  for (size_t i = 0; i < pairs && i < static_cast<size_t>(batch_size) && received_bytes < update_bytes; ++i)
    update_handle[received_bytes++] = hexPairValue(hex.data() + 2 * i);
  if (received_bytes < update_bytes) return std::to_string(received_bytes);

  int total = update_bytes;
  bool written = writeImage();
  update_abort();
  if (!written) return "0";
  printf("I (%s): done %d bytes\n", TAG, total);
  return std::to_string(total);
}

// The image goes to a temporary file beside the old one and replaces it only when it is whole, so
// a failed or interrupted upload leaves the installed image as it was.
bool Update::writeImage() {
  std::string target = imagePath();
  std::string temp = target + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  if (fd < 0) {
    printf("ERROR (%s): error opening file\n", TAG);
    return false;
  }
  bool ok = writeAll(fd, update_handle, static_cast<size_t>(update_bytes)) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    printf("ERROR (%s): error writing file\n", TAG);
    unlink(temp.c_str());
    return false;
  }
  if (chmod(temp.c_str(), 0777) != 0) {
    printf("ERROR (%s): chmod error\n", TAG);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    printf("ERROR (%s): error renaming file\n", TAG);
    unlink(temp.c_str());
    return false;
  }
  return true;
}
