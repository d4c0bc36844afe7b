/*
 * Reads the profile's environment variables into one settings record, under a mutex, on the first
 * call of any accessor; reload() reads them again under the same mutex.
 */
#include "porting/HostProfile.h"

#include <cstdlib>
#include <mutex>

namespace {
struct Settings {
  bool host = false;
  std::string home = "/home/";
};

std::mutex mutex;
Settings settings;
bool loaded = false;

void load() {
  const char* host = getenv("PEDALYARD_HOST");
  // Only the exact text "1" selects the host profile; "true" or "yes" do not.
  settings.host = host != nullptr && std::string(host) == "1";
  const char* home = getenv("PEDALYARD_HOME");
  settings.home = home != nullptr && *home != '\0' ? home : "/home/";
  // Appended so that with PEDALYARD_HOME=/dir, homePath("x") gives "/dir/x".
  if (settings.home.back() != '/') settings.home += '/';
  loaded = true;
}

const Settings& current() {
  std::lock_guard lock(mutex);
  if (!loaded) load();
  return settings;
}
}  // namespace

bool HostProfile::isHost() { return current().host; }

const std::string& HostProfile::home() { return current().home; }

std::string HostProfile::homePath(const std::string& relative) { return home() + relative; }

std::string HostProfile::value(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

void HostProfile::reload() {
  std::lock_guard lock(mutex);
  load();
}
