/*
 * Keeps an enum node's value as an atomic pointer into the option list, so readers can compare or
 * print it without a lock. Every write goes through select, which stores the pointer and notifies.
 * find maps a text to the option's own pointer, and that pointer, never the caller's text, is what
 * gets stored. Storage, JSON and string forms all use the option text. getStorageData hands out
 * the atomic with size -1, so storage goes through copyStorageData and restoreStorageData instead
 * of raw bytes.
 */
#include "nodes/NodeEnum.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
// Value and default when the constructor's def matches no option; it is a literal, so the pointer
// kept in value_ outlives the node.
const char* const kEmpty = "";

bool isQuoted(const std::string& text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}
}  // namespace

NodeEnum::NodeEnum(Node* parent, const char* key, const char* label,
                   std::vector<const char*> options, std::string def)
    : Node(parent, key, label), value_(kEmpty), def_(kEmpty), options_(std::move(options)) {
  // The option's own pointer is stored, not def's buffer, which ends with the constructor.
  if (const char* option = find(def)) {
    def_ = option;
    value_.store(option, relaxed);
  }
}

void* NodeEnum::getStorageData(int* size) {
  *size = -1;
  return &value_;
}

std::string NodeEnum::copyStorageData() { return toString(); }

bool NodeEnum::restoreStorageData(const std::string& data) {
  // The stored text is cut at its first NUL, so a padded block still matches; an unknown text
  // falls back to the default and reports false.
  const char* option = find(data.substr(0, data.find('\0')));
  value_.store(option != nullptr ? option : def_, relaxed);
  return option != nullptr;
}

const char* NodeEnum::find(const std::string& text) const {
  for (const char* option : options_)
    if (text == option) return option;
  return nullptr;
}

int NodeEnum::position() const {
  const char* value = value_.load(relaxed);
  // Scans down and stops at index 1, so 0 is the answer both for a match at 0 and for no match.
  // With options {a,b,c} and value b the result is 1.
  for (int i = getItemCount() - 1; i >= 1; --i)
    if (strcmp(options_[static_cast<size_t>(i)], value) == 0) return i;
  return 0;
}

void NodeEnum::select(const char* option) {
  value_.store(option, relaxed);
  notifyUpdate();
}

void NodeEnum::edit(bool up) {
  int count = getItemCount();
  if (count == 0) return;
  // With 3 options at position 2, up gives 3, which is clamped to 2, so select runs again on the
  // same option and still notifies.
  int next = position() + (up ? 1 : -1);
  if (next >= count) next = count - 1;
  if (next < 1 && !up) next = 0;
  if (count == 1) next = 0;
  select(options_[static_cast<size_t>(next)]);
}

bool NodeEnum::fromString(std::string text) {
  if (!isQuoted(text)) return false;
  std::string rest = text.substr(1, text.size() - 2);
  // A write of the current value is refused before lookup, so it sends no notification.
  if (rest == value_.load(relaxed)) return false;
  const char* option = find(rest);
  if (option == nullptr) return false;
  select(option);
  return true;
}

std::string NodeEnum::toString() { return value_.load(relaxed); }

const char* NodeEnum::getType() { return "enum"; }

std::string NodeEnum::getDescription() {
  std::string out = ",\"def\":\"";
  out += def_;
  out += "\",\"options\":[";
  for (size_t i = 0; i < options_.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    out += options_[i];
    out += '"';
  }
  out += ']';
  return out;
}

std::string NodeEnum::getValueJSON() {
  std::string out = "\"value\":\"";
  out += value_.load(relaxed);
  out += '"';
  return out;
}

void NodeEnum::reset() { setValue(def_); }

void NodeEnum::addOption(const char* option) { options_.push_back(option); }

void NodeEnum::setValue(std::string text) {
  // Scanning from the end picks the last of duplicate texts, while find and getIndex pick the
  // first.
  for (size_t i = options_.size(); i-- > 0;) {
    if (text == options_[i]) {
      select(options_[i]);
      return;
    }
  }
  printf("W (%s): Value Not found\n", "Node Enum");
}

void NodeEnum::setByIndex(int index) {
  if (index < 0 || index >= getItemCount()) return;
  select(options_[static_cast<size_t>(index)]);
}

void NodeEnum::toggle() {
  int count = getItemCount();
  if (count == 0) return;
  int next = position() + 1;
  // With 3 options at position 2, next is 3, which wraps to option 0.
  select(options_[static_cast<size_t>(next >= count ? 0 : next)]);
}

int NodeEnum::getIndex() const {
  const char* value = value_.load(relaxed);
  for (int i = 0; i < getItemCount(); ++i)
    if (strcmp(options_[static_cast<size_t>(i)], value) == 0) return i;
  return -1;
}

bool NodeEnum::hasValue(std::string text) const { return find(text) != nullptr; }

bool NodeEnum::isValue(const char* text) const {
  return text != nullptr && strcmp(value_.load(relaxed), text) == 0;
}

int NodeEnum::getItemCount() const { return static_cast<int>(options_.size()); }
