/*
 * Implements a list of fixed-size data slots, each a NodeListElement with its own stored file,
 * addressed by index or by a unique shown name. slotsMutex_, shared with every element, guards
 * in-memory state. changeMutex_ serializes whole changes: a slot's new block is built under
 * slotsMutex_, written to storage without it, and only then taken into memory by storeSlot. The
 * constructor loads each slot, finishes an interrupted swap and renames duplicate shown names.
 * Each change then notifies data listeners and the node.
 */
#include "nodes/NodeList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "nodes/NodeListElement.h"
#include "porting/Task.h"
#include "porting/Utf8Text.h"

namespace {
constexpr const char* TAG = "NodeList";
constexpr size_t kNameArea = NodeList::nameAreaSize;

using Guard = std::lock_guard<std::mutex>;
}  // namespace

NodeList::NodeList(Node* parent, const char* key, const char* label, const char* itemType,
                   int elementSize, int count, int chunk, bool gzip)
    : Node(parent, key, label),
      itemType_(itemType),
      elementSize_(elementSize),
      count_(count),
      chunkSize_(chunk),
      gzip_(gzip),
      nextChunk_(-1),
      transferIndex_(-1),
      imageUses_(0),
      group_(0) {
  // A size or count below 1 builds a list with no slots or buffers, and element() then returns
  // null for every index.
  if (elementSize < 1 || count < 1) return;
  const std::string path = getPath();
  const size_t size = static_cast<size_t>(elementSize);
  elements_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& slot = elements_.emplace_back(
        std::make_unique<NodeListElement>(slotsMutex_, path + ":" + std::to_string(i), elementSize));
    slot->createId();
    slot->loadStorage();
  }
  finishInterruptedSwap();
  showNamesApart();
  // The zero-filled transfer buffer holds the name area followed by one element's data; the gzip
  // buffers are each one element long.
  transfer_.reset(new uint8_t[kNameArea + size]());
  if (gzip_) {
    compressed_.reset(new uint8_t[size]());
    scratch_.reset(new uint8_t[size]());
  }
}

NodeList::NodeList(Node* parent, const char* key, const char* label, const char* itemType,
                   int elementSize, int count)
    : NodeList(parent, key, label, itemType, elementSize, count, 128, false) {}

NodeList::~NodeList() = default;

// The list has no block of its own; each slot stores itself.
void* NodeList::getStorageData(int* size) {
  *size = 0;
  return nullptr;
}

void NodeList::edit(bool) {}
bool NodeList::fromString(std::string) { return false; }
std::string NodeList::toString() { return {}; }
const char* NodeList::getType() { return "list"; }
void NodeList::reset() {}

std::string NodeList::getDescription() {
  std::string out = ",\"size\":" + std::to_string(elementSize_);
  out += ",\"count\":" + std::to_string(count_);
  out += ",\"group\":" + std::to_string(getGroup());
  out += ",\"chunk\":" + std::to_string(chunkSize_);
  out += ',';
  // The gzip member is written only when set; its trailing comma keeps the separator before
  // item_type in both cases.
  if (gzip_) out += "\"gzip\":true,";
  out += "\"item_type\":\"";
  out += itemType_;
  out += '"';
  return out;
}

std::string NodeList::getValueJSON() {
  std::string out = "\"value\":[";
  Guard guard(slotsMutex_);
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    // Names are written without escaping; a name taken by setElementAt or setNameAt has passed
    // nameFault, which keeps quotes, backslashes and control characters out.
    out += elements_[i]->name();
    out += '"';
  }
  out += ']';
  return out;
}

NodeListElement* NodeList::element(int i) const {
  // Checked without the lock: elements_ is filled only in the constructor.
  if (i < 0 || static_cast<size_t>(i) >= elements_.size()) return nullptr;
  return elements_[static_cast<size_t>(i)].get();
}

int NodeList::getElementCount() const { return count_; }
int NodeList::getElementSize() const { return elementSize_; }
const char* NodeList::getItemType() const { return itemType_; }

bool NodeList::emptyAt(int i) const {
  NodeListElement* slot = element(i);
  if (slot == nullptr) return false;
  Guard guard(slotsMutex_);
  return slot->isEmpty();
}

std::string NodeList::nameAt(int i) const {
  NodeListElement* slot = element(i);
  if (slot == nullptr) return {};
  Guard guard(slotsMutex_);
  return slot->name();
}

const uint8_t* NodeList::dataAt(int i) const {
  NodeListElement* slot = element(i);
  if (slot == nullptr) return nullptr;
  Guard guard(slotsMutex_);
  // This hands out the slot's own buffer; copyDataAt copies the bytes while the lock is held.
  return slot->isEmpty() ? nullptr : slot->data();
}

std::string NodeList::textAt(int i) const {
  NodeListElement* slot = element(i);
  if (slot == nullptr) return {};
  Guard guard(slotsMutex_);
  if (slot->isEmpty()) return {};
  const char* text = reinterpret_cast<const char*>(slot->data());
  // The text stops at the first NUL or after elementSize_ bytes, so a full slot without a
  // terminator reads no further than the slot.
  return std::string(text, strnlen(text, static_cast<size_t>(elementSize_)));
}

bool NodeList::copyDataAt(int i, uint8_t* out) const {
  NodeListElement* slot = element(i);
  if (slot == nullptr || out == nullptr) return false;
  Guard guard(slotsMutex_);
  if (slot->isEmpty()) return false;
  std::memcpy(out, slot->data(), static_cast<size_t>(elementSize_));
  return true;
}

int NodeList::indexOfLocked(const std::string& name) const {
  // An empty name never matches, and empty slots are skipped, so their names never count as taken.
  if (name.empty()) return -1;
  for (size_t i = 0; i < elements_.size(); ++i)
    if (!elements_[i]->isEmpty() && elements_[i]->name() == name) return static_cast<int>(i);
  return -1;
}

int NodeList::indexOf(const std::string& name) const {
  Guard guard(slotsMutex_);
  return indexOfLocked(name);
}

std::string NodeList::firstValid() const {
  Guard guard(slotsMutex_);
  for (const auto& slot : elements_)
    if (!slot->isEmpty()) return slot->name();
  return {};
}

int NodeList::firstEmpty() const {
  Guard guard(slotsMutex_);
  for (size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i]->isEmpty()) return static_cast<int>(i);
  return -1;
}

int NodeList::getLastIndex() const {
  Guard guard(slotsMutex_);
  for (size_t i = elements_.size(); i-- > 0;)
    if (!elements_[i]->isEmpty()) return static_cast<int>(i);
  return -1;
}

std::string NodeList::neighbour(const std::string& name, int step) const {
  Guard guard(slotsMutex_);
  int at = indexOfLocked(name);
  if (at < 0) {
    for (const auto& slot : elements_)
      if (!slot->isEmpty()) return slot->name();
    return {};
  }
  // Walks in step's direction to the nearest filled slot; at an end it returns name itself, so
  // before and next stop instead of wrapping. With filled slots 1, 4 and 6, next of 4 gives 6, and
  // next of 6 gives 6.
  for (int i = at + step; i >= 0 && static_cast<size_t>(i) < elements_.size(); i += step)
    if (!elements_[static_cast<size_t>(i)]->isEmpty()) return elements_[static_cast<size_t>(i)]->name();
  return name;
}

std::string NodeList::before(const std::string& name) const { return neighbour(name, -1); }
std::string NodeList::next(const std::string& name) const { return neighbour(name, 1); }

const char* NodeList::nameFault(const std::string& name) {
  if (name.empty()) return "empty";
  if (name.size() > static_cast<size_t>(maxNameLength)) return "longer than 31 bytes";
  if (!isValidUtf8(name)) return "not UTF-8 text";
  // Checked one UTF-8 sequence at a time, so a multi-byte character is never tested as single
  // bytes.
  for (size_t at = 0; at < name.size();) {
    const size_t length = utf8SequenceAt(name, at);
    const std::string_view sequence(name.data() + at, length);
    if (isControlSequence(sequence)) return "holds a control character";
    if (sequence == "\"" || sequence == "\\") return "holds a double quote or a backslash";
    at += length;
  }
  return nullptr;
}

bool NodeList::isValidName(const std::string& name) { return nameFault(name) == nullptr; }

std::string NodeList::shownName(const std::string& stored) {
  // Each byte that is not text, and each character a name may not hold, becomes one '?'.
  std::string shown;
  shown.reserve(stored.size());
  for (size_t at = 0; at < stored.size();) {
    const size_t length = utf8SequenceAt(stored, at);
    const std::string_view sequence(stored.data() + at, length);
    if (length == 0 || isControlSequence(sequence) || sequence == "\"" || sequence == "\\")
      shown += '?';
    else
      shown += sequence;
    // A byte that starts no sequence gives length 0 and is passed by one, so the loop always moves
    // on.
    at += length == 0 ? 1 : length;
  }
  return shown;
}

std::string NodeList::storedNameOf(const std::string& shown) const {
  Guard guard(slotsMutex_);
  const int at = indexOfLocked(shown);
  // A name that no filled slot shows is returned as given.
  return at < 0 ? shown : elements_[static_cast<size_t>(at)]->storedName();
}

std::string NodeList::nameStoredAs(const std::string& stored) const {
  if (stored.empty()) return {};
  Guard guard(slotsMutex_);
  for (const auto& slot : elements_)
    if (!slot->isEmpty() && slot->storedName() == stored) return slot->name();
  return {};
}

void NodeList::showNamesApart() {
  Guard guard(slotsMutex_);
  for (size_t i = 0; i < elements_.size(); ++i) {
    NodeListElement& slot = *elements_[i];
    const std::string shown = slot.name();
    // Only slots whose shown name differs from their stored one are renamed.
    if (slot.isEmpty() || slot.storedName() == shown) continue;
    // A slot shown as stored keeps its name; of two shown alike, the lower slot does.
    auto carriedElsewhere = [&](const std::string& name, bool byAny) {
      for (size_t j = 0; j < elements_.size(); ++j) {
        const NodeListElement& other = *elements_[j];
        if (j == i || other.isEmpty() || other.name() != name) continue;
        // With byAny, any other filled slot showing the name counts, so the suffixed name is
        // unique across the list.
        if (byAny || j < i || other.storedName() == name) return true;
      }
      return false;
    };
    if (!carriedElsewhere(shown, false)) continue;
    // "Name (2)", "Name (3)", ...: the first one no slot carries, the name cut to leave room.
    for (int k = 2; k <= count_ + 2; ++k) {
      const std::string suffix = " (" + std::to_string(k) + ")";
      std::string apart = shown;
      const size_t room = static_cast<size_t>(maxNameLength) - suffix.size();
      if (apart.size() > room) {
        apart.resize(room);
        while (!apart.empty() && !isValidUtf8(apart)) apart.pop_back();
      }
      apart += suffix;
      if (!isValidName(apart) || carriedElsewhere(apart, true)) continue;
      slot.showAs(apart);
      printf("W (%s): name of slot %s:%zu shown as %s, another slot carries %s\n", TAG, getPath().c_str(), i,
             apart.c_str(), shown.c_str());
      break;
    }
  }
}

int NodeList::setElementAt(int i, const std::string& name, const uint8_t* data) {
  NodeListElement* slot = element(i);
  // Returns refused for a bad index or name, the error code from storeSlot when writing fails, and
  // 0 on success.
  if (slot == nullptr || !isValidName(name)) return refused;
  {
    std::lock_guard<std::mutex> changing(changeMutex_);
    std::string block;
    bool changed = false;
    {
      Guard guard(slotsMutex_);
      // A name held by another filled slot is refused; writing a slot under its own name is
      // allowed.
      int holder = indexOfLocked(name);
      if (holder >= 0 && holder != i) return refused;
      // Null data only sets the name in memory: the block stays empty and changed false, so
      // nothing is stored, but listeners are still notified.
      if (data == nullptr)
        slot->nameUnstored(name);
      else
        changed = slot->withData(name, data, block);
    }
    if (changed) {
      if (int error = storeSlot(i, block)) return error;
    }
  }
  // Notifications run after both locks are released, so a callback may read the list.
  notifyDataUpdate(i);
  notifyUpdate();
  return 0;
}

int NodeList::setNameAt(int i, const std::string& name) {
  NodeListElement* slot = element(i);
  if (slot == nullptr || (!name.empty() && !isValidName(name))) return refused;
  {
    std::lock_guard<std::mutex> changing(changeMutex_);
    std::string block;
    bool changed;
    {
      Guard guard(slotsMutex_);
      // Any filled slot holding the name refuses it, this slot included, so renaming a slot to its
      // current name is refused; an empty name never matches.
      if (indexOfLocked(name) >= 0) return refused;
      changed = slot->withName(name, block);
    }
    if (changed) {
      if (int error = storeSlot(i, block)) return error;
    }
  }
  notifyUpdate();
  return 0;
}

int NodeList::deleteAt(int i) {
  NodeListElement* slot = element(i);
  if (slot == nullptr) return refused;
  {
    std::lock_guard<std::mutex> changing(changeMutex_);
    std::string block;
    {
      Guard guard(slotsMutex_);
      // cleared builds the emptied block under the lock; the slot takes it in memory only after
      // storeSlot has written it.
      slot->cleared(block);
    }
    if (int error = storeSlot(i, block)) return error;
  }
  notifyDataUpdate(i);
  notifyUpdate();
  return 0;
}

int NodeList::storeSlot(int i, const std::string& block) {
  // Reached only with an index its caller has checked, so element(i) is not null.
  NodeListElement& slot = *element(i);
  int error = slot.storeChange(block);
  // Emptying a slot is what a user does to make room, so on a full disk it must not need room: its
  // file is replaced by an empty one (durably, as every write), which loads as an empty slot. Its
  // data bytes go with it; an empty slot shows none.
  const bool emptied = !block.empty() && block[0] == '\0';
  // The empty-file fallback applies only to full-disk errors on a block whose first byte is zero;
  // the slot then takes an all-zero block of the same size.
  if ((error == ENOSPC || error == EDQUOT) && emptied && slot.storeChange(std::string()) == 0) {
    Guard guard(slotsMutex_);
    slot.take(std::string(block.size(), '\0'));
    return 0;
  }
  if (error != 0) {
    printf("ERROR (%s): slot %d of %s not stored in file %s: %s\n", TAG, i, getPath().c_str(), slot.getStorageId(),
           std::strerror(error));
    return error;
  }
  Guard guard(slotsMutex_);
  slot.take(block);
  return 0;
}

void NodeList::clear() {
  for (size_t i = 0; i < elements_.size(); ++i) {
    // Pauses between slots but not before the first. Each deleteAt takes and releases the locks by
    // itself, so readers can run between deletions; its errors are not collected.
    if (i > 0) vTaskDelay(10000);
    deleteAt(static_cast<int>(i));
  }
}

// A negative group is stored as 0.
void NodeList::setGroup(int group) { group_.store(group < 0 ? 0 : group, std::memory_order_relaxed); }
int NodeList::getGroup() const { return group_.load(std::memory_order_relaxed); }

void NodeList::setDataCheck(DataCheck check) { dataCheck_ = std::move(check); }

void NodeList::setOnDataChange(DataChangeCallback callback) {
  // An empty callback is ignored, so a callback once set stays.
  if (callback) onDataChange_ = std::move(callback);
}

void NodeList::notifyDataUpdate(int i) {
  // An out-of-range index or an unset callback does nothing.
  if (element(i) != nullptr && onDataChange_) onDataChange_(this, i);
}
