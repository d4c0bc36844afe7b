#include "app/HostPanelPipe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/PanelControls.h"
#include "controls/SimulatedAds1115.h"
#include "controls/SimulatedPanel.h"
#include "porting/Clock.h"
#include "porting/LogText.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "Panel";
// Longer lines are no command: they are dropped whole.
constexpr size_t kMaxLine = 200;

// A whole decimal number within +-limit.
bool number(const std::string& text, long limit, long* value) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v > limit || v < -limit) return false;
  *value = v;
  return true;
}

struct PipeReader {
  std::string path;
  int fd = -1;
  HostPanelPipe::Taken taken;
};

void readLines(void* arg) {
  auto* reader = static_cast<PipeReader*>(arg);
  HostPanelPipe pipe(
      SimulatedPanel::instance(), [](int ms) { vTaskDelay(static_cast<uint32_t>(ms) * 1000u); }, reader->taken);
  std::string line;
  bool overlong = false;
  char buffer[256];
  for (;;) {
    ssize_t n = read(reader->fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      printf("ERROR (%s): reading %s: %s\n", TAG, logText(reader->path).c_str(), n < 0 ? strerror(errno) : "closed");
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (overlong)
          printf("W (%s): line longer than %zu characters ignored\n", TAG, kMaxLine);
        else
          pipe.apply(line);
        line.clear();
        overlong = false;
      } else if (line.size() < kMaxLine) {
        line += c;
      } else {
        overlong = true;
      }
    }
  }
}
}  // namespace

HostPanelPipe::HostPanelPipe(SimulatedPanel& panel, std::function<void(int ms)> wait, Taken taken,
                             SimulatedAds1115* pedal)
    : panel_(panel),
      pedal_(pedal ? *pedal : SimulatedAds1115::instance()),
      wait_(std::move(wait)),
      taken_(std::move(taken)) {}

bool HostPanelPipe::await(const std::function<int()>& left) {
  int stillMs = 0;
  for (int was = left(); was > 0;) {
    if (stillMs >= giveUpMs) return false;
    wait_(pollMs);
    const int now = left();
    stillMs = now < was ? 0 : stillMs + pollMs;
    was = now;
  }
  return true;
}

void HostPanelPipe::level(int bit, bool pressed, int ms) {
  panel_.setInput(bit, pressed);
  const uint32_t mask = 1u << bit;
  if (!await([&] { return (taken_() & mask) == (pressed ? mask : 0u) ? 0 : 1; }))
    printf("W (%s): input %d not taken as %s within %d ms\n", TAG, bit, pressed ? "pressed" : "released", giveUpMs);
  wait_(ms);
}

bool HostPanelPipe::apply(const std::string& raw) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return true;

  const PanelControl* control = words.size() >= 2 ? findPanelControl(words[1]) : nullptr;
  const bool isSwitch = control && control->bit >= 0;
  const std::string& verb = words[0];
  long value = 0;
  bool ok = true;
  if (isSwitch && words.size() == 2 && (verb == "press" || verb == "release")) {
    level(control->bit, verb == "press", settleMs);
  } else if (isSwitch && words.size() == 2 && verb == "tap") {
    level(control->bit, true, tapMs);
    level(control->bit, false, settleMs);
  } else if (isSwitch && words.size() == 3 && verb == "hold" && number(words[2], maxHoldMs, &value) && value >= 0) {
    level(control->bit, true, static_cast<int>(value));
    level(control->bit, false, settleMs);
  } else if (words.size() == 2 && verb == "pedal" && number(words[1], maxPedalMv, &value) && value >= 0) {
    // The converter is read every 10 ms and holds the level: nothing to wait for.
    pedal_.setMillivolts(static_cast<float>(value));
    // Told as the unit read it, whatever spacing the line had.
    if (const uint32_t lines = pedalLines_.take(1, esp_timer_get_time()); lines > 1)
      printf("I (%s): pedal %ld (%u pedal lines)\n", TAG, value, lines);
    else if (lines == 1)
      printf("I (%s): pedal %ld\n", TAG, value);
    return true;
  } else if (control && !isSwitch && words.size() == 3 && verb == "turn" && number(words[2], maxDetents, &value)) {
    panel_.turn(control->a, control->b, static_cast<int>(value));
    if (!await([&] { return panel_.pendingSteps(); }))
      printf("W (%s): the encoder's steps did not leave the panel within %d ms\n", TAG, giveUpMs);
  } else {
    ok = false;
  }
  if (ok)
    printf("I (%s): %s\n", TAG, logText(line).c_str());
  else
    printf("W (%s): not understood, ignored: %s\n", TAG, logText(line).c_str());
  return ok;
}

bool HostPanelPipe::start(const std::string& path, Taken taken) {
  struct stat st {};
  errno = 0;
  if (stat(path.c_str(), &st) == 0 ? !S_ISFIFO(st.st_mode) : mkfifo(path.c_str(), 0600) != 0) {
    printf("ERROR (%s): no panel pipe at %s: %s\n", TAG, logText(path).c_str(),
           errno != 0 ? strerror(errno) : "something else is there");
    return false;
  }
  // Opened for writing too: the reader then never sees an end when a writer closes its end.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    printf("ERROR (%s): cannot open the panel pipe %s: %s\n", TAG, logText(path).c_str(), strerror(errno));
    return false;
  }
  auto* reader = new PipeReader{path, fd, std::move(taken)};
  if (xTaskCreatePinnedToCore(readLines, "panelPipe", 0, reader, 0, nullptr, 0) != 0) {
    close(fd);
    delete reader;
    return false;
  }
  printf("I (%s): panel pipe %s\n", TAG, logText(path).c_str());
  return true;
}
