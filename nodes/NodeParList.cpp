#include "nodes/NodeParList.h"

#include "nodes/NodeList.h"

NodeParList::NodeParList(Node* parent, const char* key, const char* label, std::string value,
                         NodeList* list)
    : Node(parent, key, label), list_(list), value_(std::move(value)) {}

void* NodeParList::getStorageData(int* size) {
  *size = -1;
  return &value_;
}

std::string NodeParList::copyStorageData() { return getValue(); }

bool NodeParList::restoreStorageData(const std::string& data) {
  // A slot's stored name that is not text is shown with its bytes replaced (and made its own when
  // another slot shows alike): a selection of that name is looked up by the bytes both files hold,
  // so it selects its own slot, shown as that slot is.
  const std::string stored = data.substr(0, data.find('\0'));
  std::string text = list_ != nullptr ? list_->nameStoredAs(stored) : std::string();
  if (text.empty()) text = NodeList::shownName(stored);
  // The value goes unescaped into node lines: take only what a slot could be named.
  if (!text.empty() && !NodeList::isValidName(text)) return false;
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
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (name == value_) return false;
    value_ = std::move(name);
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
  std::lock_guard<std::mutex> guard(mutex_);
  value_ = std::move(value);
}
