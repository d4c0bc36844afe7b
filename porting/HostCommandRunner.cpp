#include "porting/HostCommandRunner.h"

#include <cstdio>

#include "porting/HostProfile.h"
#include "porting/LogText.h"
#include "porting/StringUtils.h"

namespace {
constexpr const char* TAG = "Host";

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Client texts (a network name, its key) reach commands only inside single quotes: the log shows
// the command without them.
std::string withoutQuotedTexts(const std::string& command) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '\'') {
      if (!quoted) out += "'...'";
      quoted = !quoted;
    } else if (!quoted && c == '\\') {
      ++i;  // an escaped quote between two quoted pieces belongs to the hidden text
    } else if (!quoted) {
      out += c;
    }
  }
  return out;
}
// The application image in the profile's home, named as it is or inside single quotes.
bool insideHome(const std::string& command) {
  const std::string& home = HostProfile::home();
  std::string quoted(1, '\'');
  quoted += escape_sh(home);
  return startsWith(command, home) || startsWith(command, quoted);
}
}  // namespace

int HostCommandRunner::runInForeground(const std::string& command, int& signal) {
  signal = 0;
  if (!insideHome(command)) return run(command);
  printf("I (%s): running %s\n", TAG, logText(command).c_str());
  fflush(stdout);
  return shell_.runInForeground(command, signal);
}

int HostCommandRunner::run(const std::string& command) {
  if (insideHome(command)) {
    printf("I (%s): running %s\n", TAG, logText(command).c_str());
    fflush(stdout);
    return shell_.run(command);
  }
  printf("I (%s): not run on this PC: %s\n", TAG, logText(withoutQuotedTexts(command)).c_str());
  return 0;
}

bool HostCommandRunner::readFirstLine(const std::string& command, std::string& line, size_t maxChars) {
  printf("I (%s): not run on this PC: %s\n", TAG, logText(withoutQuotedTexts(command)).c_str());
  if (startsWith(command, "gpioget")) {
    std::string answer = HostProfile::value("PEDALYARD_GPIOGET");
    if (answer.empty()) return false;
    line = (answer + "\n").substr(0, maxChars);
    return true;
  }
  return false;
}

int HostCommandRunner::runScript(const std::string& shell, const std::string& script) {
  printf("I (%s): script for %s not run on this PC (%zu bytes)\n", TAG, logText(shell).c_str(), script.size());
  return 0;
}
