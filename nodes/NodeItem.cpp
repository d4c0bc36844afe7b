#include "nodes/NodeItem.h"

#include <cctype>
#include <cstdio>
#include <mutex>

#include "nodes/Storage.h"
#include "porting/Clock.h"
#include "porting/JsonText.h"
#include "porting/LogText.h"
#include "porting/RepeatLimiter.h"
#include "porting/Utf8Text.h"

namespace {
constexpr const char* TAG = "NodeItem";

// Refused writes of every item share one line: a client can send thousands a second.
std::mutex refusalLock;
RepeatLimiter refusals{1000000};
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
  bool changed = false;
  takeText(text.substr(1, text.size() - 2), &changed);
  return changed;
}

const char* NodeItem::takeText(std::string text, bool* changed) {
  if (changed != nullptr) *changed = false;
  const char* why = nullptr;
  if (!acceptsText(text)) {
    why = textFault(text);
    if (why == nullptr) why = "not taken by this item";
  } else if (isPersisted() && text.size() > Storage::maxTextLength) {
    static const std::string tooLong = "longer than " + std::to_string(Storage::maxTextLength) + " bytes";
    why = tooLong.c_str();
  }
  if (why != nullptr) {
    tellRefused(text, why);
    return why;
  }
  const bool taken = setValue(std::move(text));
  if (changed != nullptr) *changed = taken;
  return nullptr;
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
  // The text goes between quotes as it is: any JSON escape may stand in it, nothing that ends or
  // breaks the string.
  if (const char* fault = utf8TextFault(text)) return fault;
  return jsonEscapeFault(text);
}

std::string NodeItem::value() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return value_;
}

bool NodeItem::fromStoredString(std::string text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return fromString(std::move(text));
  std::string rest = text.substr(1, text.size() - 2);
  const std::string shown = withInvalidUtf8Replaced(rest, '?');
  if (!acceptsText(shown)) {
    // As with a stored file of its own: the preset stands for the whole sound, so a text it holds
    // that this item cannot take gives the default, never what the previous preset left.
    tellRefused(rest, "held by a preset, the default taken");
    return setValue(def_);
  }
  if (shown == rest) return fromString(std::move(text));
  return setValue(std::move(rest));
}

std::string NodeItem::getStoredValueJSON() {
  const std::string kept = value();
  if (!valueShown() || isValidUtf8(kept)) return getValueJSON();
  return "\"value\":\"" + kept + '"';
}
