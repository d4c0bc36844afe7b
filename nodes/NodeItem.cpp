#include "nodes/NodeItem.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "nodes/Storage.h"
#include "porting/Clock.h"
#include "porting/LogText.h"
#include "porting/RepeatLimiter.h"
#include "porting/Utf8Text.h"

namespace {
constexpr const char* TAG = "NodeItem";

// Refused writes of every item share one line: a client can send thousands a second.
std::mutex refusalLock;
RepeatLimiter refusals{1000000};

// The code of a "\uXXXX" escape starting at `at`, or -1 when there is none.
int escapedCode(const std::string& text, size_t at) {
  if (text.compare(at, 2, "\\u") != 0 || text.size() - at < 6) return -1;
  int code = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (!isxdigit(c)) return -1;
    code = code * 16 + (isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10));
  }
  return code;
}

bool highSurrogate(int code) { return code >= 0xD800 && code <= 0xDBFF; }
bool lowSurrogate(int code) { return code >= 0xDC00 && code <= 0xDFFF; }
}  // namespace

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
  // Written before texts were checked: shown with its stray bytes replaced, stored as it is.
  const std::string shown = withInvalidUtf8Replaced(text, '?');
  bool accepted = acceptsText(shown);
  if (accepted && shown != text) {
    if (valueShown())
      printf("W (%s): stored text of %s is not UTF-8 text, shown as %s\n", TAG, getPath().c_str(),
             logText(shown).c_str());
    else
      printf("W (%s): stored text of %s is not UTF-8 text\n", TAG, getPath().c_str());
  }
  std::lock_guard<std::mutex> guard(mutex_);
  value_ = accepted ? std::move(text) : def_;
  return accepted;
}

void NodeItem::edit(bool) {}

bool NodeItem::fromString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  std::string rest = text.substr(1, text.size() - 2);
  if (!acceptsText(rest)) {
    const char* why = textFault(rest);
    tellRefused(rest, why != nullptr ? why : "not taken by this item");
    return false;
  }
  if (isPersisted() && rest.size() > Storage::maxTextLength) {
    static const std::string tooLong = "longer than " + std::to_string(Storage::maxTextLength) + " bytes";
    tellRefused(rest, tooLong.c_str());
    return false;
  }
  return setValue(std::move(rest));
}

void NodeItem::tellRefused(const std::string& text, const char* why) {
  uint32_t told;
  {
    std::lock_guard<std::mutex> guard(refusalLock);
    told = refusals.take(1, esp_timer_get_time());
  }
  if (told == 0) return;
  std::string more = told > 1 ? " (" + std::to_string(told) + " texts refused)" : "";
  // A secret, never shown to clients, is not shown in the log either.
  if (!valueShown()) {
    printf("W (%s): %s: text refused (%s)%s\n", TAG, getPath().c_str(), why, more.c_str());
    return;
  }
  // A request may carry tens of kB in one text: its start tells what it was.
  constexpr size_t shownBytes = 80;
  std::string shown = logText(std::string_view(text).substr(0, shownBytes));
  if (text.size() > shownBytes) shown += "...";
  printf("W (%s): %s: text refused (%s): %s%s\n", TAG, getPath().c_str(), why, shown.c_str(), more.c_str());
}

std::string NodeItem::toString() { return withInvalidUtf8Replaced(value(), '?'); }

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

std::string NodeItem::getValue() { return NodeItem::toString(); }

std::string NodeItem::storedText() const { return value(); }

bool NodeItem::valueShown() const { return true; }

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

bool NodeItem::acceptsText(const std::string& text) const { return textFault(text) == nullptr; }

const char* NodeItem::textFault(const std::string& text) {
  if (const char* fault = utf8TextFault(text)) return fault;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return "holds a double quote";
    if (c != '\\') continue;
    // The text goes between quotes unescaped, so each backslash must begin a valid escape.
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (next == 'u') {
      const int code = escapedCode(text, i);
      if (code < 0) return "holds a broken escape";
      // Half a surrogate pair makes the line one that JSON parsers refuse.
      if (lowSurrogate(code)) return "holds half a surrogate pair";
      if (highSurrogate(code)) {
        if (!lowSurrogate(escapedCode(text, i + 6))) return "holds half a surrogate pair";
        i += 6;
      }
      i += 5;
    } else if (next == '\\' || next == '/' || next == 'b' || next == 'f' || next == 'n' || next == 'r' ||
               next == 't') {
      ++i;
    } else {
      return "holds a broken escape";
    }
  }
  return nullptr;
}

std::string NodeItem::value() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return value_;
}

bool NodeItem::fromStoredString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return fromString(std::move(text));
  std::string rest = text.substr(1, text.size() - 2);
  const std::string shown = withInvalidUtf8Replaced(rest, '?');
  if (shown == rest || !acceptsText(shown)) return fromString(std::move(text));
  return setValue(std::move(rest));
}

std::string NodeItem::getStoredValueJSON() {
  const std::string kept = value();
  if (!valueShown() || isValidUtf8(kept)) return getValueJSON();
  return "\"value\":\"" + kept + '"';
}
