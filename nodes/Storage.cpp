#include "nodes/Storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include "porting/Clock.h"
#include "porting/Nvs.h"
#include "porting/RepeatLimiter.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "Storage";
// A value the storage pass keeps failing to write is told at once, then at most this often.
constexpr int64_t kFailureLinePeriodUs = 10'000'000;
// Defaults not written at registration are counted in lines at most this often.
constexpr int64_t kDefaultLinePeriodUs = 1'000'000;

// A value whose writes keep failing (a full disk): told once, then at most once a period with the
// count, and once more when it is stored at last.
struct Failing {
  RepeatLimiter lines{kFailureLinePeriodUs};
  uint32_t failures = 0;
};

struct State {
  // Recursive: an item's onLoad may register further items.
  std::recursive_mutex mutex;
  std::list<Storable*> items;
  // A list position stays valid while items are appended, and the end stays the end.
  std::list<Storable*>::iterator it = items.end();
  int delay = 0;
  // After a write of a touched item the next write is the sweep's, so that a value that keeps
  // changing cannot hold the others back.
  bool sweepsTurn = false;
  bool initialized = false;
  // Why the store could not be opened or written (0: it could, as far as is known). While it is
  // set, values that cannot be stored are not told one by one: one line said why, and the stop's
  // line names those that changed.
  int unusable = 0;
  // Told once a run: a store that keeps coming and going must not flood the log either.
  bool unusableTold = false;
  // The opening is tried again by every operation; it is told only the first time.
  bool openTried = false;
  // Temporary files left by writes cut short are removed once per run, at the first step: by then
  // every list has completed its interrupted swap.
  bool leftoversRemoved = false;
  nvs_handle_t handle = 0;
  std::map<const Storable*, Failing> failing;
  // Defaults that could not be written when their items were registered (a full disk at the first
  // start): one cause for them all, told once and then as a count, not once for every value.
  RepeatLimiter defaultLines{kDefaultLinePeriodUs};
  uint32_t defaultFailures = 0;
  int defaultError = 0;
};

// Never destroyed: items that live until the process ends may be polled until the last moment.
State& state() {
  static State* instance = new State;
  return *instance;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// A home that cannot be written (read-only, not the user's, a file in the directory's place) is
// told once, naming the directory and the system's reason: every value would fail the same way.
void tellUnusable(State& s, int error, const std::string& lead) {
  s.unusable = error;
  if (s.unusableTold) return;
  s.unusableTold = true;
  printf("ERROR (%s): %s: %s; values are kept in memory and not stored while it cannot be written\n", TAG,
         lead.c_str(), std::strerror(error));
}

void open(State& s) {
  if (s.initialized) return;
  const bool first = !s.openTried;
  s.openTried = true;
  if (first) printf("I (%s): Initializing storage\n", TAG);
  esp_err_t err = nvs_flash_init();
  if (err == 0) err = nvs_open("storage", NVS_READWRITE, &s.handle);
  if (err != 0) {
    if (first)
      tellUnusable(s, nvs_last_errno(),
                   "Failed to nvs_flash_init err = " + std::to_string(err) + ", the storage directory " +
                       std::string(nvs_path) + " cannot be used");
    return;
  }
  s.initialized = true;
  s.unusable = 0;
}

// A write that fails for the directory rather than the file: the home is read-only or not ours.
bool directoryUnwritable(int error) { return error == EROFS || error == EACCES; }

enum class Read { Ok, Missing, Unreadable };

// The stored bytes of an item in the form copyStorageData gives them: a block zero-filled to its
// size, a text without its terminator. A closed store reads as nothing stored.
Read readStored(State& s, const char* id, int size, std::string& out) {
  esp_err_t found = nvs_find_key(s.handle, id);
  if (found == 1 || found == ESP_ERR_NVS_NOT_FOUND) return Read::Missing;
  if (found != 0) return Read::Unreadable;
  if (size > 0) {
    out.assign(static_cast<size_t>(size), '\0');
    size_t capacity = out.size();
    return nvs_get_blob(s.handle, id, out.data(), &capacity) == 0 ? Read::Ok : Read::Unreadable;
  }
  std::string buffer(Storage::maxTextBytes, '\0');
  size_t capacity = buffer.size();
  if (nvs_get_str(s.handle, id, buffer.data(), &capacity) != 0) return Read::Unreadable;
  out.assign(buffer.c_str());
  return Read::Ok;
}

// load and store expect the caller to have tried opening the store.
// Writes `bytes`, the item's value as copyStorageData gives it; 0 when written, else why not (a
// system error number, EIO when there is none). The caller tells the log.
int writeValue(State& s, Storable& item, int size, const std::string& bytes) {
  esp_err_t err;
  if (size > 0) {
    err = nvs_set_blob(s.handle, item.getStorageId(), bytes.data(), static_cast<int>(bytes.size()));
  } else if (bytes.size() >= Storage::maxTextBytes) {
    // It could not be read back: keep the last value that can rather than lose it at the next start.
    printf("ERROR (%s): text of %s is %zu bytes, the most is %zu\n", TAG, item.getStorageId(), bytes.size(),
           Storage::maxTextBytes - 1);
    return EFBIG;
  } else {
    err = nvs_set_str(s.handle, item.getStorageId(), bytes.c_str());
  }
  if (err == 0) return 0;
  // 1: the store is not open, or the value is one it cannot hold.
  if (err != -1) return s.initialized ? EFBIG : (s.unusable != 0 ? s.unusable : EIO);
  const int error = nvs_last_errno();
  if (directoryUnwritable(error))
    tellUnusable(s, error, "the storage directory " + std::string(nvs_path) + " cannot be written");
  return error;
}

void noteFailure(State& s, Storable& item, int error) {
  // Said once for the whole store.
  if (s.unusable != 0) return;
  Failing& failing = s.failing[&item];
  ++failing.failures;
  const uint32_t told = failing.lines.take(1, esp_timer_get_time());
  if (told == 0) return;
  if (failing.failures == 1)
    printf("ERROR (%s): %s not stored in file %s: %s\n", TAG, item.getStorageName().c_str(), item.getStorageId(),
           std::strerror(error));
  else
    printf("ERROR (%s): %s still not stored in file %s: %s, %u failed writes\n", TAG, item.getStorageName().c_str(),
           item.getStorageId(), std::strerror(error), failing.failures);
}

void noteStored(State& s, Storable& item) {
  s.unusable = 0;
  auto found = s.failing.find(&item);
  if (found == s.failing.end()) return;
  printf("I (%s): %s stored after %u failed writes\n", TAG, item.getStorageName().c_str(), found->second.failures);
  s.failing.erase(found);
}

// Tells the defaults held back since the last line about them, if their time has come.
void tellDefaultFailures(State& s, uint32_t count) {
  const uint32_t told = s.defaultLines.take(count, esp_timer_get_time());
  if (told > 0)
    printf("ERROR (%s): the defaults of %u more values not stored: %s\n", TAG, told, std::strerror(s.defaultError));
}

// Writes the default of an item registered with nothing stored. A failure loses nothing (the next
// start has the same default), and the item stays unloaded until its value is changed.
void storeDefault(State& s, Storable& item) {
  int size = 0;
  if (item.getStorageData(&size) == nullptr || size == 0) return;
  const int error = writeValue(s, item, size, item.copyStorageData());
  if (error == 0) {
    item.setStorageStatus(Storable::IN_SYNC);
    noteStored(s, item);
    return;
  }
  if (s.unusable != 0) return;
  s.defaultError = error;
  if (s.defaultFailures++ == 0) {
    s.defaultLines.take(1, esp_timer_get_time());
    printf("ERROR (%s): %s not stored in file %s: %s\n", TAG, item.getStorageName().c_str(), item.getStorageId(),
           std::strerror(error));
    return;
  }
  tellDefaultFailures(s, 1);
}

int store(State& s, Storable& item) {
  int size = 0;
  if (item.getStorageData(&size) == nullptr || size == 0) return 0;
  if (int error = writeValue(s, item, size, item.copyStorageData())) {
    noteFailure(s, item, error);
    return 0;
  }
  item.setStorageStatus(Storable::IN_SYNC);
  noteStored(s, item);
  return 1;
}

// A file that cannot be used is moved aside, not overwritten, and the value in memory (the
// default, or the item's repair of what it read) is written in its place. When it cannot be moved
// the item stays unloaded, so nothing overwrites it in this run unless the value is changed.
void replaceUnusable(State& s, Storable& item, const char* why) {
  const char* id = item.getStorageId();
  std::string aside;
  if (nvs_set_aside(s.handle, id, &aside) != 0) {
    printf("ERROR (%s): %s value %s cannot be set aside, not written\n", TAG, why, id);
    return;
  }
  printf("W (%s): %s value %s set aside as %s, default used\n", TAG, why, id, aside.c_str());
  item.setStorageStatus(Storable::CHANGED);
  store(s, item);
}

// True when a stored value was taken into memory (the caller then runs onLoad).
bool load(State& s, Storable& item) {
  int size = 0;
  if (item.getStorageData(&size) == nullptr || size == 0) return false;
  const bool first = item.getStorageStatus() == Storable::NOT_LOADED;
  std::string stored;
  switch (readStored(s, item.getStorageId(), size, stored)) {
    case Read::Missing:
      // Nothing stored yet: the value in memory goes to the file. Later on, the step writes it at
      // its own pace.
      if (first)
        storeDefault(s, item);
      else
        item.setStorageStatus(Storable::CHANGED);
      return false;
    case Read::Unreadable:
      if (first)
        replaceUnusable(s, item, "unreadable");
      else
        item.setStorageStatus(Storable::CHANGED);
      return false;
    case Read::Ok:
      break;
  }
  if (first) {
    if (!item.restoreStorageData(stored)) {
      replaceUnusable(s, item, "invalid");
      return false;
    }
    item.setStorageStatus(Storable::IN_SYNC);
    return true;
  }
  if (stored != item.copyStorageData()) item.setStorageStatus(Storable::CHANGED);
  return false;
}

// An item whose first load could neither take nor write a value (the store could not be used, or
// its file could not be set aside) keeps its value in memory unloaded. Once that value is changed
// it must be written like any other, or named at the stop as not stored, never dropped in silence.
void takeChangeOfUnloaded(Storable& item) {
  int size = 0;
  if (item.getStorageStatus() != Storable::NOT_LOADED || item.getStorageData(&size) == nullptr || size == 0) return;
  item.setStorageStatus(Storable::CHANGED);
}
}  // namespace

int Storable::loadStorage() {
  bool taken;
  {
    State& s = state();
    Guard guard(s.mutex);
    open(s);
    taken = load(s, *this);
  }
  if (taken) onLoad();
  return taken ? 1 : 0;
}

int Storable::storeStorage() {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  return store(s, *this);
}

int Storable::storeChange(const std::string& bytes) {
  int size = 0;
  if (getStorageData(&size) == nullptr || size == 0) return 0;
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  const int error = writeValue(s, *this, size, bytes);
  if (error == 0) setStorageStatus(IN_SYNC);
  return error;
}

void Storage::initliaze() {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
}

int Storage::addItem(Storable* item) {
  if (item == nullptr) return 0;
  bool taken;
  {
    State& s = state();
    Guard guard(s.mutex);
    open(s);
    item->setPersisted();
    item->createId();
    // What changed before registration is what this first load reads or writes.
    item->takeTouch();
    taken = load(s, *item);
    if (std::find(s.items.begin(), s.items.end(), item) == s.items.end()) s.items.push_back(item);
  }
  if (taken) item->onLoad();
  return taken ? 1 : 0;
}

namespace {
// A touched item, looked at out of turn once a write is due: read and compared, and written when
// it differs. False when no touched item needed the store.
bool takeTouched(State& s) {
  for (Storable* item : s.items) {
    if (!item->takeTouch()) continue;
    takeChangeOfUnloaded(*item);
    const uint32_t status = item->getStorageStatus();
    if (status != Storable::IN_SYNC && status != Storable::CHANGED) continue;
    open(s);
    if (status == Storable::IN_SYNC) load(s, *item);
    if (item->getStorageStatus() == Storable::CHANGED) {
      store(s, *item);
      s.delay = 0;
      s.sweepsTurn = true;
    }
    return true;
  }
  return false;
}
}  // namespace

void Storage::tasks() {
  State& s = state();
  Guard guard(s.mutex);
  if (!s.leftoversRemoved && s.initialized) {
    s.leftoversRemoved = true;
    const int removed = nvs_remove_temporaries(s.handle);
    if (removed > 0) printf("I (%s): %d leftover temporary files removed\n", TAG, removed);
  }
  tellDefaultFailures(s, 0);
  if (s.delay < writeDelay) ++s.delay;
  if (s.delay >= writeDelay && !s.sweepsTurn && takeTouched(s)) return;
  if (s.it == s.items.end()) {
    s.it = s.items.begin();
    s.sweepsTurn = false;
    return;
  }
  Storable& item = **s.it;
  switch (item.getStorageStatus()) {
    case Storable::IN_SYNC:
      open(s);
      load(s, item);
      break;
    case Storable::CHANGED:
      if (s.delay >= writeDelay) {
        open(s);
        store(s, item);
        s.delay = 0;
        s.sweepsTurn = false;
      }
      break;
    default:
      break;
  }
  ++s.it;
}

int Storage::flush() {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  int written = 0;
  // Only what changed since its last look: comparing every item with its file would read every
  // list slot (tens of megabytes) while the process is asked to end.
  for (Storable* item : s.items) {
    if (item->takeTouch()) {
      takeChangeOfUnloaded(*item);
      if (item->getStorageStatus() == Storable::IN_SYNC) load(s, *item);
    }
    if (item->getStorageStatus() == Storable::CHANGED) written += store(s, *item);
  }
  return written;
}

std::string Storage::flushForStop() {
  State& s = state();
  // One hold for both: the values named are those this flush could not store.
  Guard guard(s.mutex);
  const int written = flush();
  std::string line = "I (" + std::string(TAG) + "): terminated, " + std::to_string(written) + " changed values stored";
  std::string lost;
  int count = 0;
  for (Storable* item : s.items) {
    if (item->getStorageStatus() != Storable::CHANGED) continue;
    lost += (count++ == 0 ? "" : ", ") + item->getStorageName();
  }
  if (count > 0) line += ", " + std::to_string(count) + " not stored: " + lost;
  return line;
}

void Storage::storageTasks(void*) {
  for (;;) {
    tasks();
    vTaskDelay(10000);
  }
}

bool Storage::writeRecord(const std::string& id, const std::string& bytes) {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  return nvs_set_blob(s.handle, id.c_str(), bytes.data(), static_cast<int>(bytes.size())) == 0 &&
         nvs_commit(s.handle) == 0;
}

bool Storage::readRecord(const std::string& id, size_t maxSize, std::string& bytes) {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  if (nvs_find_key(s.handle, id.c_str()) != 0) return false;
  std::string buffer(maxSize, '\0');
  size_t capacity = buffer.size();
  if (nvs_get_blob(s.handle, id.c_str(), buffer.data(), &capacity) != 0) return false;
  bytes = std::move(buffer);
  return true;
}

bool Storage::eraseRecord(const std::string& id) {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  esp_err_t err = nvs_erase_key(s.handle, id.c_str());
  return (err == 0 || err == ESP_ERR_NVS_NOT_FOUND) && nvs_commit(s.handle) == 0;
}

bool Storage::setAsideRecord(const std::string& id, std::string* aside) {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  return nvs_set_aside(s.handle, id.c_str(), aside) == 0 && nvs_commit(s.handle) == 0;
}

bool Storage::commit() {
  State& s = state();
  Guard guard(s.mutex);
  open(s);
  return nvs_commit(s.handle) == 0;
}

void Storage::resetForTest() {
  State& s = state();
  Guard guard(s.mutex);
  s.items.clear();
  s.it = s.items.end();
  s.delay = 0;
  s.initialized = false;
  s.openTried = false;
  s.unusable = 0;
  s.unusableTold = false;
  s.leftoversRemoved = false;
  s.failing.clear();
  s.defaultLines = RepeatLimiter(kDefaultLinePeriodUs);
  s.defaultFailures = 0;
}
