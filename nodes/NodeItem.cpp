#include "nodes/NodeItem.h"

#include <cctype>

#include "nodes/Storage.h"

NodeItem::NodeItem(Node* parent, const char* key, const char* label, std::string value,
                   const char* itemType)
    : Node(parent, key, label), itemType_(itemType), value_(value), def_(std::move(value)) {}

NodeItem::NodeItem(Node* parent, const char* key, const char* label, std::string value,
                   const char* itemType, std::string)
    : NodeItem(parent, key, label, std::move(value), itemType) {}

void* NodeItem::getStorageData(int* size) {
  *size = -1;
  return &value_;
}

std::string NodeItem::copyStorageData() { return value(); }

bool NodeItem::restoreStorageData(const std::string& data) {
  std::string text = data.substr(0, data.find('\0'));
  bool accepted = acceptsText(text);
  std::lock_guard<std::mutex> guard(mutex_);
  value_ = accepted ? std::move(text) : def_;
  return accepted;
}

void NodeItem::edit(bool) {}

bool NodeItem::fromString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string rest = text.substr(1, text.size() - 2);
  if (!acceptsText(rest)) return false;
  return setValue(std::move(rest));
}

std::string NodeItem::toString() { return value(); }

const char* NodeItem::getType() { return "item"; }

std::string NodeItem::getDescription() {
  std::string out = ",\"item_type\":\"";
  out += itemType_;
  out += "\",\"def\":\"";
  out += def_;
  out += '"';
  return out;
}

std::string NodeItem::getValueJSON() {
  std::string out = "\"value\":\"";
  out += getValue();
  out += '"';
  return out;
}

void NodeItem::reset() { setValue(def_); }

std::string NodeItem::getValue() { return value(); }

bool NodeItem::setValue(std::string text) {
  // A persisted text that could not be read back would be lost at the next start: refused here,
  // where every writer passes, like any other invalid value.
  if (isPersisted() && text.size() > Storage::maxTextLength) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (text == value_) return false;
    value_ = std::move(text);
  }
  notifyUpdate();
  return true;
}

const char* NodeItem::getItemType() const { return itemType_; }

bool NodeItem::acceptsText(const std::string& text) const {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') continue;
    // The text goes between quotes unescaped, so each backslash must begin a valid escape.
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == 'u') {
      for (size_t k = i + 2; k < i + 6; ++k)
        if (k >= text.size() || !isxdigit(static_cast<unsigned char>(text[k]))) return false;
      i += 5;
    } else if (next == '\\' || next == '/' || next == 'b' || next == 'f' || next == 'n' ||
               next == 'r' || next == 't') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

std::string NodeItem::value() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return value_;
}
