#include "nodes/Node.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "porting/Clock.h"

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;

// Seed of the runtime library's standard text hash on a 64-bit system; stored file names depend on
// it, so it must never change.
constexpr size_t kIdHashSeed = 0xc70f6907UL;
}  // namespace

// A breadth-first walk: each node taken from the queue first has its children appended.
struct Node::Walk {
  std::vector<Node*> queue;
  size_t head = 0;
  explicit Walk(Node* start) { queue.push_back(start); }
  bool empty() const { return head == queue.size(); }
  Node* next() {
    Node* node = queue[head++];
    queue.insert(queue.end(), node->children_.begin(), node->children_.end());
    return node;
  }
};

Node::Node(Node* parent, const char* key, const char* label)
    : isParameter_(true),
      onChange_(nullptr),
      key_(key),
      label_(label),
      parent_(parent),
      time_(esp_timer_get_time()),
      builtTime_(time_.load(relaxed)),
      styleTime_(0),
      linkable_(false) {
  if (parent_ != nullptr) parent_->children_.push_back(this);
}

Node::~Node() = default;

void Node::createId() {
  std::string path = getPath();
  uint32_t hash = static_cast<uint32_t>(std::_Hash_bytes(path.data(), path.size(), kIdHashSeed));
  char text[16];
  snprintf(text, sizeof(text), "%ux", hash);
  text[8] = '\0';
  setStorageId(text, path);
}

void Node::fromSlider(float) {}

Node* Node::getParent() const { return parent_; }
const char* Node::getName() const { return key_; }
const char* Node::getDisplayName() const { return label_.load(relaxed); }

void Node::setDisplayName(const char* label) {
  if (label != nullptr) label_.store(label, relaxed);
}

void Node::setLinkable(bool linkable) { linkable_.store(linkable, relaxed); }
bool Node::isLink() const { return linkable_.load(relaxed); }
bool Node::isParameter() const { return isParameter_; }
int64_t Node::getTime() const { return time_.load(relaxed); }
bool Node::changedSinceBuilt() const { return time_.load(relaxed) != builtTime_; }

void Node::setOnChange(ChangeHook hook) {
  if (hook != nullptr) onChange_.store(hook, relaxed);
}

void Node::notifyUpdate() {
  // The stamp follows the hook, so a hook still sees the previous change time.
  ChangeHook hook = onChange_.load(relaxed);
  if (hook != nullptr) hook(this);
  time_.store(esp_timer_get_time(), relaxed);
  touch();
}

void Node::notifyStyleUpdate() { styleTime_.store(esp_timer_get_time(), relaxed); }

int Node::childrenCount() const { return static_cast<int>(children_.size()); }

int Node::childrenCount(bool visibleOnly) const {
  if (!visibleOnly) return childrenCount();
  int count = 0;
  for (Node* child : children_)
    if (child->getStyleVisible()) ++count;
  return count;
}

Node* Node::childrenAt(int index) const {
  if (index < 0 || index >= childrenCount()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

Node* Node::childrenAt(int index, bool visibleOnly) const {
  if (!visibleOnly) return childrenAt(index);
  if (index < 0) return nullptr;
  for (Node* child : children_) {
    if (!child->getStyleVisible()) continue;
    if (index-- == 0) return child;
  }
  return nullptr;
}

int Node::childIndex(Node* child, bool visibleOnly) const {
  if (child == nullptr) return -1;
  int position = 0;
  for (Node* candidate : children_) {
    bool counted = !visibleOnly || candidate->getStyleVisible();
    if (candidate == child) return counted ? position : position - 1;
    if (counted) ++position;
  }
  return -1;
}

std::vector<Node*> Node::getChildren() const { return children_; }

int Node::leafCount() const {
  int count = 0;
  for (Node* child : children_)
    if (child->isLeaf()) ++count;
  return count;
}

bool Node::isLeaf() const { return children_.empty(); }

std::string Node::getPath() const {
  size_t length = 0;
  for (const Node* node = this; node != nullptr; node = node->parent_) length += strlen(node->key_) + 1;
  std::string path(length - 1, '\\');
  size_t end = path.size();
  for (const Node* node = this; node != nullptr; node = node->parent_) {
    size_t keyLength = strlen(node->key_);
    end -= keyLength;
    path.replace(end, keyLength, node->key_);
    if (end > 0) --end;  // the separator stays
  }
  return path;
}

Node* Node::pathToNode(const std::string& path) {
  // Each queued node's path is a prefix of the wanted one, so a child's path is that prefix, a
  // backslash and the child's key; comparing those bytes in place equals comparing whole paths.
  std::string own = getPath();
  if (own == path) return this;
  if (path.compare(0, own.size(), own) != 0) return nullptr;
  std::vector<std::pair<Node*, size_t>> queue{{this, own.size()}};
  for (size_t head = 0; head < queue.size(); ++head) {
    auto [node, length] = queue[head];
    for (Node* child : node->children_) {
      size_t keyLength = strlen(child->key_);
      size_t childLength = length + 1 + keyLength;
      if (childLength > path.size() || path[length] != '\\' ||
          path.compare(length + 1, keyLength, child->key_) != 0)
        continue;
      if (childLength == path.size()) return child;
      queue.emplace_back(child, childLength);
    }
  }
  return nullptr;
}

bool Node::getStyleVisible() const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = style_.find("visible");
  return found == style_.end() || found->second != "false";
}

void Node::setStyleVisible(bool visible) {
  if (visible == getStyleVisible()) return;
  setStyle("visible", visible ? "true" : "false");
}

int Node::getStyleColor() const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = style_.find("color");
  if (found == style_.end() || found->second.size() != 7) return 0;
  return static_cast<int>(strtoul(found->second.c_str() + 1, nullptr, 16));
}

void Node::setStyleColor(int color) {
  if (color == getStyleColor()) return;
  char text[8];
  snprintf(text, sizeof(text), "#%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  setStyle("color", text);
}

std::string Node::getStyleMode() const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = style_.find("mode");
  return found == style_.end() ? std::string() : found->second;
}

void Node::setStyleMode(std::string mode) {
  if (mode == getStyleMode()) return;
  setStyle("mode", std::move(mode));
}

void Node::setStyle(const char* key, std::string text) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    style_[key] = std::move(text);
  }
  notifyStyleUpdate();
}

std::string Node::getStyleProperties() const {
  std::lock_guard<std::mutex> guard(mutex_);
  if (style_.empty()) return {};
  std::string out = ",\"style\":\"";
  for (const auto& [key, value] : style_) {
    out += key;
    out += ':';
    out += value;
    out += ';';
  }
  out += '"';
  return out;
}

std::map<std::string, Node*> Node::getChildrenMap() {
  std::map<std::string, Node*> map;
  Walk walk(this);
  walk.next();
  while (!walk.empty()) {
    Node* node = walk.next();
    map.emplace(node->getPath(), node);
  }
  return map;
}

std::map<std::string, Node*> Node::getLinkableMap() {
  std::map<std::string, Node*> map;
  for (Walk walk(this); !walk.empty();) {
    Node* node = walk.next();
    if (node->isLink()) map.emplace(node->getPath(), node);
  }
  return map;
}

bool Node::changedAfter(long since, bool withStyle) const {
  return since < getTime() || (withStyle && since < styleTime_.load(relaxed));
}

bool Node::older(long since, bool recursive, Node* after) {
  return older(since, recursive, after, false);
}

bool Node::older(long since, bool recursive, Node* after, bool withStyle) {
  if (!recursive) return changedAfter(since, withStyle);
  bool passed = after == nullptr;
  for (Walk walk(this); !walk.empty();) {
    Node* node = walk.next();
    if (!passed) {
      passed = node == after;
      continue;
    }
    if (node->changedAfter(since, withStyle)) return true;
  }
  return false;
}

void Node::appendDescription(std::string& out) {
  out += "\"type\":\"";
  out += getType();
  out += '"';
  if (isLink()) out += ",\"link\":true";
  out += getStyleProperties();
  out += getDescription();
}

void Node::appendLine(std::string& out, const std::string& path, int level) {
  out += path;
  if (level == DESC_VALUE || level == DESC_STYLE) {
    out += ":{";
    out += getValueJSON();
    if (level == DESC_STYLE) out += getStyleProperties();
  } else {
    out += ":{\"desc\":\"";
    out += getDisplayName();
    out += "\",";
    out += getValueJSON();
    out += ',';
    appendDescription(out);
  }
  out += '}';
}

std::string Node::getJSON(DescriptionLevel level) {
  std::string out;
  appendLine(out, getPath(), level);
  return out;
}

std::string Node::getDescriptionJSON() {
  std::string out;
  appendDescription(out);
  return out;
}

std::string Node::getJSON(DescriptionLevel level, bool recursive) {
  return getJSON_after(level, recursive, nullptr, false, 0, false);
}

std::string Node::getJSON_after(DescriptionLevel level, bool recursive, Node* after) {
  return getJSON_after(level, recursive, after, false, 0, false);
}

std::string Node::getJSON_after(DescriptionLevel level, bool recursive, Node* after,
                                bool changedOnly, long since, bool leafShortcut) {
  if (!recursive || (leafShortcut && isLeaf())) return getJSON(level);
  // Paths are carried along the walk instead of being rebuilt from the root for every node.
  std::vector<std::pair<Node*, std::string>> queue;
  queue.emplace_back(this, getPath());
  bool passed = after == nullptr;
  std::string out;
  for (size_t head = 0; head < queue.size(); ++head) {
    Node* node = queue[head].first;
    for (Node* child : node->children_) {
      std::string path = queue[head].second;
      path += '\\';
      path += child->key_;
      queue.emplace_back(child, std::move(path));
    }
    if (!passed) {
      passed = node == after;
      continue;
    }
    if (changedOnly && !node->changedAfter(since, true)) continue;
    if (!out.empty()) out += "\r\n";
    node->appendLine(out, queue[head].second, level);
  }
  return out;
}

std::pair<std::string, std::string> Node::splitString(const std::string& text,
                                                      const std::string& start,
                                                      const std::string& end) {
  size_t found = text.find(start);
  if (found == std::string::npos) return {};
  size_t from = found + start.size();
  size_t stop = end.empty() ? std::string::npos : text.find(end, from);
  if (stop == std::string::npos) return {text.substr(0, found), text.substr(from)};
  return {text.substr(0, found), text.substr(from, stop - from)};
}

std::pair<std::string, std::string> Node::parsePathValue(const std::string& line) {
  auto [path, inner] = splitString(line, ":{", "}");
  return {path, splitString(inner, "\"value\":", "").second};
}

bool Node::fromStoredString(std::string text) { return fromString(std::move(text)); }

std::string Node::getStoredValueJSON() { return getValueJSON(); }

bool Node::parseJSON(const std::string& line) {
  auto [path, value] = parsePathValue(line);
  Node* node = pathToNode(path);
  // Keys beginning with '_' hold values that remote clients and presets may only read.
  if (node == nullptr || node->key_[0] == '_') return false;
  return node->fromString(value);
}
