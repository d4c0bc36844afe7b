#include "nodes/NodeListElement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "nodes/NodeList.h"

namespace {
constexpr const char* TAG = "NodeList";
// The seed of the node ids (Node::createId): a slot's file name is made by the same rule from its
// element id, so the two must never differ.
constexpr size_t kIdHashSeed = 0xc70f6907UL;

constexpr size_t kNameArea = NodeList::nameAreaSize;
// A name area without a NUL in its first bytes up to here reads as empty.
constexpr size_t kNameLimit = NodeList::maxNameLength + 1;

// The name area's text up to its first NUL, whatever its length.
std::string rawName(const uint8_t* block) {
  const char* text = reinterpret_cast<const char*>(block);
  return std::string(text, strnlen(text, kNameArea));
}
}  // namespace

NodeListElement::NodeListElement(std::mutex& lock, std::string elementId, int dataSize)
    : lock_(lock),
      elementId_(std::move(elementId)),
      block_(new uint8_t[kNameArea + static_cast<size_t>(dataSize)]()),
      dataSize_(dataSize),
      generation_(0) {}

std::string NodeListElement::idOf(const std::string& text) {
  uint32_t hash = static_cast<uint32_t>(std::_Hash_bytes(text.data(), text.size(), kIdHashSeed));
  char id[16];
  snprintf(id, sizeof(id), "%ux", hash);
  id[8] = '\0';
  return id;
}

void NodeListElement::createId() { setStorageId(idOf(elementId_), elementId_); }

void* NodeListElement::getStorageData(int* size) {
  *size = static_cast<int>(kNameArea) + dataSize_;
  return block_.get();
}

std::string NodeListElement::copyStorageData() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::string(reinterpret_cast<const char*>(block_.get()), kNameArea + static_cast<size_t>(dataSize_));
}

bool NodeListElement::restoreStorageData(const std::string& data) {
  const size_t size = kNameArea + static_cast<size_t>(dataSize_);
  if (data.size() > size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  uint8_t* block = block_.get();
  std::memset(block, 0, size);
  std::memcpy(block, data.data(), data.size());
  ++generation_;
  storedName_.clear();
  if (isEmpty()) return true;
  // Bytes that are not text, or a quote, backslash or control character (names from another unit
  // or from before names were checked), would make every client's parser fail on the list's value
  // line: the slot shows them replaced (its file keeps them until the slot is written again).
  const std::string stored = name();
  const std::string shown = NodeList::shownName(stored);
  std::memset(block, 0, kNameArea);
  std::memcpy(block, shown.data(), shown.size());
  // A name of 32 bytes or more already reads as empty; one whose shown form is still no name is
  // dropped, keeping the data.
  if (NodeList::isValidName(shown)) {
    if (shown != stored) {
      storedName_ = stored;
      const std::string why = NodeList::nameFault(stored);
      printf("W (%s): name of slot %s %s%s, shown as %s\n", TAG, elementId_.c_str(),
             why.compare(0, 4, "not ") == 0 ? "is " : "", why.c_str(), shown.c_str());
    }
    return true;
  }
  std::memset(block, 0, kNameArea);
  return false;
}

bool NodeListElement::isEmpty() const {
  return block_[0] == 0 || memchr(block_.get(), 0, kNameLimit) == nullptr;
}

std::string NodeListElement::name() const {
  if (isEmpty()) return {};
  return rawName(block_.get());
}

std::string NodeListElement::storedName() const {
  if (isEmpty()) return {};
  return storedName_.empty() ? name() : storedName_;
}

void NodeListElement::showAs(const std::string& name) {
  if (isEmpty() || name.size() >= kNameArea) return;
  std::memset(block_.get(), 0, kNameArea);
  std::memcpy(block_.get(), name.data(), name.size());
  ++generation_;
}

const uint8_t* NodeListElement::data() const { return block_.get() + kNameArea; }

void NodeListElement::nameUnstored(const std::string& name) {
  if (name.size() >= kNameArea) return;
  uint8_t* block = block_.get();
  std::memset(block, 0, kNameArea);
  std::memcpy(block, name.data(), name.size());
  std::memset(block + kNameArea, 0, static_cast<size_t>(dataSize_));
  ++generation_;
  storedName_.clear();
}

bool NodeListElement::withData(const std::string& name, const uint8_t* data, std::string& block) const {
  const uint8_t* area = block_.get() + kNameArea;
  const size_t size = static_cast<size_t>(dataSize_);
  if (name.size() >= kNameArea || (name == rawName(block_.get()) && std::memcmp(area, data, size) == 0)) return false;
  block.assign(kNameArea + size, '\0');
  std::memcpy(block.data(), name.data(), name.size());
  std::memcpy(block.data() + kNameArea, data, size);
  return true;
}

bool NodeListElement::withName(const std::string& name, std::string& block) const {
  if (name.size() >= kNameArea || name == rawName(block_.get())) return false;
  block.assign(reinterpret_cast<const char*>(block_.get()), kNameArea + static_cast<size_t>(dataSize_));
  std::memset(block.data(), 0, kNameArea);
  std::memcpy(block.data(), name.data(), name.size());
  return true;
}

bool NodeListElement::cleared(std::string& block) const {
  block.assign(reinterpret_cast<const char*>(block_.get()), kNameArea + static_cast<size_t>(dataSize_));
  block[0] = '\0';
  return true;
}

void NodeListElement::take(const std::string& block) {
  std::memcpy(block_.get(), block.data(), std::min(block.size(), kNameArea + static_cast<size_t>(dataSize_)));
  ++generation_;
  storedName_.clear();
}

bool NodeListElement::swap(NodeListElement& a, NodeListElement& b) {
  if (a.dataSize_ != b.dataSize_) return false;
  // Exchanging the blocks themselves keeps a reader of either data pointer on consistent bytes.
  a.block_.swap(b.block_);
  ++a.generation_;
  ++b.generation_;
  // Both files are written with the blocks as shown.
  a.storedName_.clear();
  b.storedName_.clear();
  return true;
}

uint64_t NodeListElement::generation() const { return generation_; }
