#include "nodes/NodeParList.h"

#include <cstdio>

#include "nodes/NodeList.h"
#include "porting/Clock.h"
#include "porting/JsonText.h"
#include "porting/LogText.h"

namespace {
constexpr const char* TAG = "NodeParList";
}  // namespace

NodeParList::NodeParList(Node* parent, const char* key, const char* label, std::string value,
                         NodeList* list)
    : Node(parent, key, label), list_(list), value_(std::move(value)) {}

void* NodeParList::getStorageData(int* size) {
  *size = -1;
  return &value_;
}

std::string NodeParList::storedValue() const {
  std::string value, ref;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    value = value_;
    ref = storedRef_;
  }
  if (list_ == nullptr) return value;
  // A slot swapped or renamed since it was selected is named as its file names it now.
  return list_->indexOf(value) >= 0 ? list_->storedNameOf(value) : ref;
}

std::string NodeParList::copyStorageData() { return storedValue(); }

bool NodeParList::restoreStorageData(const std::string& data) {
  // A slot's stored name that is not text is shown with its bytes replaced (and made its own when
  // another slot shows alike): a selection of that name is looked up by the bytes both files hold,
  // so it selects its own slot, shown as that slot is.
  const std::string stored = data.substr(0, data.find('\0'));
  std::string text = list_ != nullptr ? list_->nameStoredAs(stored) : std::string();
  // What no slot could be named, shown or stored, is refused.
  if (text.empty() && !stored.empty() && !NodeList::isValidName(NodeList::shownName(stored))) return false;
  // Else a name as shown (written before selections were stored by the slot's file name). Bytes
  // no name may hold name only the slot whose file holds them: another slot shown alike is not it.
  if (text.empty() && NodeList::isValidName(stored)) text = stored;
  if (!stored.empty() && (list_ == nullptr || list_->indexOf(text) < 0)) {
    printf("W (%s): stored selection of %s names no slot: %s\n", TAG, getPath().c_str(), logText(stored).c_str());
    storeValue("", stored);
    return true;
  }
  storeValue(std::move(text));
  return true;
}

void NodeParList::edit(bool up) {
  if (list_ == nullptr) return;
  std::string value = getValue();
  setValue(up ? list_->next(value) : list_->before(value));
}

bool NodeParList::fromString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  setValue(text.substr(1, text.size() - 2));
  return true;
}

bool NodeParList::fromStoredString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"' || list_ == nullptr) return fromString(text);
  const std::string name = text.substr(1, text.size() - 2);
  if (name.empty() || list_->indexOf(name) >= 0) return fromString(text);
  std::string shown = list_->nameStoredAs(name);
  if (shown.empty() && name.find('\\') != std::string::npos) shown = list_->nameStoredAs(jsonTextDecoded(name));
  if (!shown.empty()) return fromString('"' + shown + '"');
  uint32_t told;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    told = unmatched_.take(1, esp_timer_get_time());
  }
  if (told > 0) {
    // A preset's line may hold kilobytes: a name is at most 31 bytes, its start tells what it was.
    constexpr size_t shownBytes = NodeList::maxNameLength + 1;
    std::string shown = logText(std::string_view(name).substr(0, shownBytes));
    if (name.size() > shownBytes) shown += "...";
    const std::string more = told > 1 ? " (" + std::to_string(told) + " times)" : "";
    printf("W (%s): a preset names no slot for %s: %s%s\n", TAG, getPath().c_str(), shown.c_str(), more.c_str());
  }
  return false;
}

std::string NodeParList::getStoredValueJSON() {
  std::string out = "\"value\":\"";
  out += jsonTextEncoded(storedValue());
  out += '"';
  return out;
}

std::string NodeParList::toString() { return getValue(); }

const char* NodeParList::getType() { return "plist"; }

std::string NodeParList::getDescription() {
  std::string out = ",\"ref\":\"";
  if (list_ != nullptr) {
    for (char c : list_->getPath()) {
      if (c == '\\') out += '\\';
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string NodeParList::getValueJSON() {
  std::string out = "\"value\":\"";
  out += getValue();
  out += '"';
  return out;
}

void NodeParList::reset() {}

bool NodeParList::isEditable() { return false; }

bool NodeParList::setValue(std::string name) {
  if (list_ == nullptr || list_->indexOf(name) < 0) return false;
  std::string ref = list_->storedNameOf(name);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (name == value_) return false;
    value_ = std::move(name);
    storedRef_ = std::move(ref);
  }
  notifyUpdate();
  return true;
}

bool NodeParList::followRename(const std::string& from, const std::string& to) {
  if (list_ == nullptr || from.empty() || list_->indexOf(to) < 0) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (value_ != from) return false;
    value_ = to;
    storedRef_ = to;
  }
  notifyStyleUpdate();
  return true;
}

std::string NodeParList::getValue() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return value_;
}

bool NodeParList::canEdit(bool up) {
  if (list_ == nullptr) return false;
  std::string value = getValue();
  std::string neighbour = up ? list_->next(value) : list_->before(value);
  return !neighbour.empty() && neighbour != value;
}

NodeList* NodeParList::getReferenceList() const { return list_; }

int NodeParList::getElementCount() const { return list_ == nullptr ? 0 : list_->getElementCount(); }

int NodeParList::getIndex() const { return list_ == nullptr ? -1 : list_->indexOf(getValue()); }

const uint8_t* NodeParList::getData() const {
  return list_ == nullptr ? nullptr : list_->dataAt(list_->indexOf(getValue()));
}

std::string NodeParList::getValueAt(int i) const { return list_ == nullptr ? std::string() : list_->nameAt(i); }

void NodeParList::storeValue(std::string value) {
  std::string ref = list_ != nullptr ? list_->storedNameOf(value) : value;
  storeValue(std::move(value), std::move(ref));
}

void NodeParList::storeValue(std::string value, std::string storedRef) {
  std::lock_guard<std::mutex> guard(mutex_);
  value_ = std::move(value);
  storedRef_ = std::move(storedRef);
}
