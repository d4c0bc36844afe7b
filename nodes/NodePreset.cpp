#include "nodes/NodePreset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "nodes/NodeList.h"
#include "porting/Clock.h"
#include "porting/LogText.h"

namespace {
constexpr const char* TAG = "NodePreset";
}  // namespace

NodePreset::NodePreset(Node* parent, const char* key, const char* label, std::string value,
                       NodeList* list)
    : NodeParList(parent, key, label, std::move(value), list) {}

void NodePreset::onLoad() { setValue(getValue()); }

bool NodePreset::isEditable() { return true; }

bool NodePreset::setValue(std::string text) {
  size_t marker = text.find(saveMarker);
  if (marker != std::string::npos) {
    save(text.substr(0, marker));
    return false;
  }
  return load(text);
}

bool NodePreset::setByIndex(int i) {
  if (list_ == nullptr) return false;
  std::string name = list_->nameAt(i);
  if (name.empty()) return false;
  setValue(name);
  return true;
}

namespace {
// The preset node whose loads this thread is running, for their length.
thread_local const NodePreset* loadingHere = nullptr;
}  // namespace

bool NodePreset::load(const std::string& name) {
  if (list_ == nullptr) return false;
  // A load reached again from inside a load (a change hook, a line for a preset node) would apply
  // two presets over each other, or recurse without end.
  if (loadingHere == this) {
    printf("W (%s): load of %s refused, another load is running\n", TAG, logText(name).c_str());
    return false;
  }
  // A load asked for on another thread while one runs waits for it: the one running takes it on
  // when done, so the last preset asked for is the one that ends loaded. One waiting load that is
  // replaced by a later one is never applied.
  {
    std::lock_guard<std::mutex> guard(loadMutex_);
    if (loading_) {
      waiting_ = name;
      hasWaiting_ = true;
      return true;
    }
    loading_ = true;
  }
  loadingHere = this;
  if (loadBegins_ != nullptr) loadBegins_();
  bool loaded = apply(name);
  for (;;) {
    std::string next;
    {
      std::lock_guard<std::mutex> guard(loadMutex_);
      if (!hasWaiting_) {
        loading_ = false;
        break;
      }
      next.swap(waiting_);
      hasWaiting_ = false;
    }
    apply(next);
  }
  if (loadEnds_ != nullptr) loadEnds_();
  loadingHere = nullptr;
  return loaded;
}

void NodePreset::setLoadWatch(LoadWatch begins, LoadWatch ends) {
  loadBegins_ = begins;
  loadEnds_ = ends;
}

bool NodePreset::apply(const std::string& name) {
  int slot = list_->indexOf(name);
  if (slot < 0) {
    storeValue("");
    notifyUpdate();
    return false;
  }
  storeValue(name);
  notifyUpdate();

  const std::string text = list_->textAt(slot);

  // The nodes a preset may set or reset are those its text is made from: a parameter outside them
  // (an earlier sibling of this node) would be reset by every load and never saved. No preset
  // text may select a preset: that would load again from inside this load.
  std::map<std::string, Node*> scope;
  for (Node* node : walk())
    if (dynamic_cast<NodePreset*>(node) == nullptr) scope.emplace(node->getPath(), node);

  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) {
      auto [path, value] = Node::parsePathValue(text.substr(at, end - at));
      auto found = scope.find(path);
      if (found != scope.end()) {
        // Keys beginning with '_' hold values that presets may only read. A preset's text may come
        // from another unit or an older home: its values are taken as stored ones are.
        if (found->second->getName()[0] != '_') found->second->fromStoredString(std::move(value));
        scope.erase(found);
      }
    }
    at = end + 1;
  }
  for (const auto& entry : scope) entry.second->reset();

  // Stamped after every change the load made, so that only later changes count as edits.
  notifyUpdate();
  return true;
}

int NodePreset::save(std::string name) {
  if (list_ == nullptr) return NodeList::refused;
  if (name.empty()) name = getValue();
  if (name.empty()) return NodeList::refused;
  int slot = list_->indexOf(name);
  if (slot < 0) slot = list_->firstEmpty();
  if (slot < 0) return NodeList::refused;
  return saveAs(slot, std::move(name));
}

int NodePreset::saveAs(int i, std::string name) {
  if (list_ == nullptr || i < 0 || i >= list_->getElementCount()) return NodeList::refused;
  if (name.empty()) name = list_->nameAt(i);
  if (name.empty()) name = newPresetName;
  if (!NodeList::isValidName(name)) {
    tellRefusedName(name);
    return NodeList::refused;
  }
  int holder = list_->indexOf(name);
  if (holder >= 0 && holder != i) return NodeList::refused;
  const std::string text = presetToString();
  // A preset cut to fit its slot would load other values than those saved, or none for the
  // parameters after the cut: a save is stored whole or not at all.
  if (list_->getElementSize() > 0 && text.size() >= static_cast<size_t>(list_->getElementSize())) {
    tellTooLong(name, text.size());
    return EFBIG;
  }
  std::vector<uint8_t> block = toBlock(text);
  if (block.empty()) return NodeList::refused;
  // The selection moves only once the slot holds the preset: a save that did not reach the file
  // leaves the current preset selected and edited, as the next start will find it.
  if (int result = list_->setElementAt(i, name, block.data())) return result;
  storeValue(name);
  notifyUpdate();
  return 0;
}

void NodePreset::tellRefusedName(const std::string& name) {
  uint32_t told;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    told = nameRefusals_.take(1, esp_timer_get_time());
  }
  if (told == 0) return;
  std::string more = told > 1 ? " (" + std::to_string(told) + " names refused)" : "";
  printf("W (%s): preset name refused (%s): %s%s\n", TAG, NodeList::nameFault(name), logText(name).c_str(),
         more.c_str());
}

void NodePreset::tellTooLong(const std::string& name, size_t bytes) {
  uint32_t told;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    told = tooLongRefusals_.take(1, esp_timer_get_time());
  }
  if (told == 0) return;
  std::string more = told > 1 ? " (" + std::to_string(told) + " saves refused)" : "";
  printf("W (%s): preset %s not saved: its text of %zu bytes is longer than the %d bytes a slot holds%s\n", TAG,
         logText(name).c_str(), bytes, list_->getElementSize() - 1, more.c_str());
}

void NodePreset::setPresetAt(int i, std::string name, const char* text) {
  if (list_ == nullptr) return;
  std::vector<uint8_t> block = toBlock(text == nullptr ? std::string() : std::string(text));
  if (!block.empty()) list_->setElementAt(i, name, block.data());
}

std::vector<uint8_t> NodePreset::toBlock(const std::string& text) const {
  if (list_->getElementSize() < 1) return {};
  const size_t size = static_cast<size_t>(list_->getElementSize());
  std::vector<uint8_t> block(size, 0);
  // One byte stays for the terminating NUL.
  const size_t room = size - 1;
  size_t keep = text.size();
  if (keep > room) {
    // A line cut in the middle would set a parameter from a truncated value.
    size_t end = text.find_last_of("\r\n", room);
    keep = end == std::string::npos ? 0 : end;
    while (keep > 0 && (text[keep - 1] == '\r' || text[keep - 1] == '\n')) --keep;
    printf("W (%s): preset text of %zu bytes cut to %zu bytes\n", TAG, text.size(), keep);
  }
  std::memcpy(block.data(), text.data(), keep);
  return block;
}

std::vector<Node*> NodePreset::ignored() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return ignore_;
}

std::vector<Node*> NodePreset::walk() {
  std::vector<Node*> after;
  if (getParent() == nullptr) return after;
  std::vector<Node*> skip = ignored();
  std::vector<Node*> queue{getParent()};
  bool passed = false;
  for (size_t head = 0; head < queue.size(); ++head) {
    Node* node = queue[head];
    for (Node* child : node->getChildren())
      if (std::find(skip.begin(), skip.end(), child) == skip.end()) queue.push_back(child);
    if (passed)
      after.push_back(node);
    else
      passed = node == this;
  }
  return after;
}

std::vector<Node*> NodePreset::scope() {
  std::vector<Node*> counted;
  for (Node* node : walk())
    if (node->isParameter()) counted.push_back(node);
  return counted;
}

std::string NodePreset::presetToString() {
  std::string out;
  for (Node* node : scope()) {
    if (!out.empty()) out += "\r\n";
    // The level-0 line, with the value as the preset keeps it: a slot it names is named by what
    // the slot's file holds, so that the next start finds it however the slots are shown then.
    out += node->getPath();
    out += ":{";
    out += node->getStoredValueJSON();
    out += '}';
  }
  return out;
}

bool NodePreset::isEdited() {
  const long since = getTime();
  // The preset node is built before the parameters after it, so their stamps from being built are
  // later than its own; only a change after that is an edit (a fresh unit has loaded nothing).
  for (Node* node : scope())
    if (node->changedSinceBuilt() && node->older(since, false, nullptr)) return true;
  return false;
}

void NodePreset::addIgnoreNode(Node* node) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (std::find(ignore_.begin(), ignore_.end(), node) == ignore_.end()) ignore_.push_back(node);
}

void NodePreset::removeIgnoreNode(Node* node) {
  std::lock_guard<std::mutex> guard(mutex_);
  ignore_.erase(std::remove(ignore_.begin(), ignore_.end(), node), ignore_.end());
}

void NodePreset::setIgnoreNode(Node* node, bool ignore) {
  if (ignore)
    addIgnoreNode(node);
  else
    removeIgnoreNode(node);
}
