#include "porting/Update.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

#include "porting/Clock.h"
#include "porting/CommandRunner.h"
#include "porting/DurableWrite.h"
#include "porting/Hex.h"
#include "porting/HomeLock.h"
#include "porting/HostProfile.h"
#include "porting/LogText.h"
#include "porting/RepeatedLine.h"
#include "porting/StringUtils.h"

namespace {
constexpr const char* TAG = "Update";
constexpr int64_t kLinePeriodUs = 1000000;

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

std::string logLine(const char* level, const std::string& text) {
  return std::string(level) + " (" + TAG + "): " + text;
}

// Every line a client can make the unit repeat as fast as it sends: each kind is told at once,
// then at most once a second, each size or cause in a line of its own with the number of times it
// stands for, and told within the second even when no line of its kind follows.
struct ClientLines {
  RepeatedLine refused{kLinePeriodUs, logLine("W", "refused: another client's upload is under way")};
  RepeatedLine started{kLinePeriodUs, logLine("I", "start: another size")};
  RepeatedLine invalidSize{kLinePeriodUs, logLine("ERROR", "invalid image size")};
  RepeatedLine noMemory{kLinePeriodUs, logLine("ERROR", "no memory for another size")};
  RepeatedLine failed{kLinePeriodUs, logLine("ERROR", "failed")};
  RepeatedLine notWritten{kLinePeriodUs, logLine("ERROR", "image not written, another cause")};
  RepeatedLine done{kLinePeriodUs, logLine("I", "done, another size")};
  RepeatedLine dropped{kLinePeriodUs, logLine("W", "upload dropped, another size or cause")};

  void flush(int64_t nowUs) {
    for (RepeatedLine* line : {&refused, &started, &invalidSize, &noMemory, &failed, &notWritten, &done, &dropped})
      line->flush(nowUs);
  }
};
ClientLines lines;

void tell(RepeatedLine& line, const std::string& text) { line.occurred(text, esp_timer_get_time()); }

const char* failedStep(DurableStep step) {
  switch (step) {
    case DurableStep::Clear:
    case DurableStep::Create: return "error opening file";
    case DurableStep::Mode: return "chmod error";
    case DurableStep::Rename: return "error renaming file";
    case DurableStep::SyncDirectory: return "error syncing the directory";
    case DurableStep::Write:
    case DurableStep::Done: break;
  }
  return "error writing file";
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

std::string Update::imagePath() { return HostProfile::homePath("app_run"); }

std::string Update::temporaryImagePath() { return imagePath() + ".new"; }

// An upload cut short by a kill or a power cut leaves its temporary image behind; nothing would
// ever use or replace it otherwise.
void Update::removeLeftoverImage() {
  const std::string temp = temporaryImagePath();
  struct stat st {};
  if (lstat(temp.c_str(), &st) != 0) return;
  if (int error = clearTemporary(TAG, temp))
    printf("ERROR (%s): %s left by an upload cut short not removed: %s\n", TAG, temp.c_str(), strerror(error));
  else
    printf("I (%s): %s left by an upload cut short removed\n", TAG, temp.c_str());
}

void Update::initialize() {
  enabled = true;
  printf("I (%s): initialized\n", TAG);
  removeLeftoverImage();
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
  lines = ClientLines();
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
  tell(lines.dropped, logLine("W", "upload of " + std::to_string(update_bytes) + " bytes dropped after " +
                                    std::to_string(received_bytes) + ": " + why));
  update_abort();
}

void Update::clientGone(uint64_t client) {
  if (update_handle != nullptr && client == owner) drop("its client went away");
}

void Update::dropSilent(int64_t nowUs) {
  if (update_handle != nullptr && nowUs - heardUs > silenceUs) drop("its client fell silent");
}

void Update::tellHeldLines(int64_t nowUs) { lines.flush(nowUs); }

bool Update::ownedBy(uint64_t client, int64_t nowUs) {
  dropSilent(nowUs);
  if (update_handle == nullptr || client == owner) return true;
  lines.refused.occurred(logLine("W", "refused: another client's upload is under way"), nowUs);
  return false;
}

std::string Update::update_start(const std::string& size, uint64_t client) {
  if (!initialized) initialize();
  const int64_t now = esp_timer_get_time();
  if (!ownedBy(client, now)) return "0";
  update_abort();
  tell(lines.started, logLine("I", "start: " + logText(size)));
  int bytes = parseSize(size);
  if (bytes < 0) {
    tell(lines.invalidSize, logLine("ERROR", "invalid image size"));
    return "0";
  }
  update_handle = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
  if (update_handle == nullptr) {
    tell(lines.noMemory, logLine("ERROR", "no memory for " + std::to_string(bytes) + " bytes"));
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
    tell(lines.failed, logLine("ERROR", "failed"));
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
  tell(lines.done, logLine("I", "done " + std::to_string(total) + " bytes"));
  return std::to_string(total);
}

// The image is written as the stored values are: whatever stands at the temporary name is
// removed unopened, the file is created new there (never through a link, never waiting on a pipe),
// flushed, given its mode and renamed over the installed image, and the home is flushed before the
// client is told done. A failed or interrupted upload leaves the installed image as it was.
bool Update::writeImage() {
  const std::string path = imagePath();
  const DurableResult written = writeDurably(TAG, HostProfile::home(), path, temporaryImagePath(), update_handle,
                                             static_cast<size_t>(update_bytes), 0700, 0777);
  if (written.done()) return true;
  tell(lines.notWritten, logLine("ERROR", std::string(failedStep(written.failed)) + " " + path + ": " +
                                           strerror(written.error)));
  return false;
}
