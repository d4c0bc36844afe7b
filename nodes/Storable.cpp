#include "nodes/Storable.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace {
// Every id in use, with its item and a name for the log: two items on one file would overwrite
// each other's value at every write, so a second claim is reported at once.
struct IdRegistry {
  std::mutex mutex;
  std::map<std::string, std::pair<const Storable*, std::string>> owners;
};

// Never destroyed: items that live until the process ends may be destroyed after it otherwise.
IdRegistry& registry() {
  static IdRegistry* instance = new IdRegistry;
  return *instance;
}
}  // namespace

Storable::Storable() : id_{}, status_(NOT_LOADED), persisted_(false), touched_(false) {}

Storable::~Storable() {
  if (id_[0] == '\0') return;
  IdRegistry& reg = registry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  auto found = reg.owners.find(id_);
  if (found != reg.owners.end() && found->second.first == this) reg.owners.erase(found);
}

void Storable::onLoad() {}

std::string Storable::copyStorageData() {
  int size = 0;
  void* data = getStorageData(&size);
  if (data == nullptr || size == 0) return {};
  if (size < 0) return *static_cast<std::string*>(data);
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

bool Storable::restoreStorageData(const std::string& data) {
  int size = 0;
  void* target = getStorageData(&size);
  if (target == nullptr || size == 0) return false;
  if (size < 0) {
    *static_cast<std::string*>(target) = data.substr(0, data.find('\0'));
    return true;
  }
  if (data.size() > static_cast<size_t>(size)) return false;
  // A shorter file fills the start of the block; the rest reads as zero.
  std::memset(target, 0, static_cast<size_t>(size));
  std::memcpy(target, data.data(), data.size());
  return true;
}

bool Storable::isPersisted() const { return persisted_.load(std::memory_order_relaxed); }

void Storable::setPersisted() { persisted_.store(true, std::memory_order_relaxed); }

uint32_t Storable::getStorageStatus() const { return status_.load(std::memory_order_relaxed); }

void Storable::setStorageStatus(uint32_t status) { status_.store(status, std::memory_order_relaxed); }

const char* Storable::getStorageId() const { return id_; }

std::string Storable::getStorageName() const {
  IdRegistry& reg = registry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  auto found = reg.owners.find(id_);
  if (found != reg.owners.end() && found->second.first == this && !found->second.second.empty()) return found->second.second;
  return id_;
}

void Storable::setStorageId(const std::string& id, const std::string& owner) {
  std::string text = id.substr(0, sizeof(id_) - 1);
  IdRegistry& reg = registry();
  std::lock_guard<std::mutex> guard(reg.mutex);
  if (text != id_) {
    auto previous = reg.owners.find(id_);
    if (previous != reg.owners.end() && previous->second.first == this) reg.owners.erase(previous);
    std::memset(id_, 0, sizeof(id_));
    std::memcpy(id_, text.data(), text.size());
  }
  auto [entry, inserted] = reg.owners.try_emplace(text, this, owner);
  if (!inserted && entry->second.first != this) {
    printf("ERROR (%s): Storage id %s of %s is already used by %s\n", "Storable", text.c_str(),
           owner.c_str(), entry->second.second.c_str());
  }
}

void Storable::touch() { touched_.store(true, std::memory_order_relaxed); }

bool Storable::takeTouch() { return touched_.exchange(false, std::memory_order_relaxed); }
