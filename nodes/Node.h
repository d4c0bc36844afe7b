#pragma once
// Base of every parameter and folder of the settings tree: key, label, parent and ordered children,
// style texts, change stamps, one change hook, the tree operations and the JSON node lines.
//
// Threads: the tree's shape is fixed once start-up has built it. Stamps, the label, the hook and the
// flags are atomics; the style map (and a subclass's non-word value) is guarded by mutex_, which is
// never held while a hook or another node is called. Nothing here is for the audio thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "nodes/Storable.h"

// Detail of a node line: 0 the value, 1 value and style, 2 label, type, style and description.
// Any other value counts as 2.
enum DescriptionLevel : int { DESC_VALUE = 0, DESC_STYLE = 1, DESC_FULL = 2 };

class Node : public Storable {
 public:
  using ChangeHook = void (*)(Node*);

  // Appends the node to the parent's children; key and label are not copied and must outlive it.
  Node(Node* parent, const char* key, const char* label);

  // Fills the storage id from the path (hash rule shared with the stored files).
  void createId() override;
  // Releases the node's own data; leaves the children and the parent's list alone.
  ~Node() override;
  // One encoder step up or down.
  virtual void edit(bool up) = 0;
  // Sets the value from a slider position 0..1; only float nodes react.
  virtual void fromSlider(float position);
  // Sets the value from its text; true when accepted and changed.
  virtual bool fromString(std::string text) = 0;
  // The value as shown to people.
  virtual std::string toString() = 0;
  // The type text ("float", "enum", "item", ...).
  virtual const char* getType() = 0;
  // The type's own description members, each beginning with a comma.
  virtual std::string getDescription() = 0;
  // The value member: "value": and the value in its JSON form.
  virtual std::string getValueJSON() = 0;
  // Back to the default value.
  virtual void reset() = 0;
  // A value text a stored preset holds (written elsewhere, or before a rule changed): taken as a
  // stored value is, where fromString would refuse a client's. fromString unless overridden.
  virtual bool fromStoredString(std::string text);
  // The value member a preset stores: getValueJSON unless the value is kept otherwise than shown
  // (a slot reference names the slot by what its file holds).
  virtual std::string getStoredValueJSON();

  // The parent, null for a root.
  Node* getParent() const;
  // The key (path component).
  const char* getName() const;
  // The label shown to people.
  const char* getDisplayName() const;
  // Replaces the label; null is ignored.
  void setDisplayName(const char* label);
  // Marks the node as a possible link target.
  void setLinkable(bool linkable);
  // The linkable flag.
  bool isLink() const;
  // False for nodes that presets leave alone (actions).
  bool isParameter() const;
  // Clock reading (µs) of the last value change; the time it was built until then.
  int64_t getTime() const;
  // True once the value has changed after the node was built.
  bool changedSinceBuilt() const;
  // Installs the one change hook, replacing the previous; null is ignored.
  void setOnChange(ChangeHook hook);
  // Runs the change hook, then stamps the change time; called after every value change.
  void notifyUpdate();
  // Stamps the style change time.
  void notifyStyleUpdate();

  // Number of direct children (all, or visible ones only).
  int childrenCount() const;
  int childrenCount(bool visibleOnly) const;
  // The child at index (counting all, or visible ones only); null when out of range.
  Node* childrenAt(int index) const;
  Node* childrenAt(int index, bool visibleOnly) const;
  // Position of a child; a hidden child counted visible-only gets the last visible position before it.
  int childIndex(Node* child, bool visibleOnly) const;
  // A copy of the children list.
  std::vector<Node*> getChildren() const;
  // Number of direct children without children of their own.
  int leafCount() const;
  // True when the node has no children.
  bool isLeaf() const;

  // Keys from the root down joined by single backslashes.
  std::string getPath() const;
  // Breadth-first search for the node with exactly this path; null when none.
  Node* pathToNode(const std::string& path);

  // The "visible" style: false only when set to "false".
  bool getStyleVisible() const;
  void setStyleVisible(bool visible);
  // The "color" style as 24-bit RGB, 0 when absent or malformed.
  int getStyleColor() const;
  void setStyleColor(int color);
  // The "mode" style, empty when absent.
  std::string getStyleMode() const;
  void setStyleMode(std::string mode);
  // The style member of a node line: empty, or ,"style":"key:value;...".
  std::string getStyleProperties() const;

  // Every descendant keyed by its path (breadth-first, first one wins).
  std::map<std::string, Node*> getChildrenMap();
  // Every linkable node of the subtree, this one included, keyed by its path.
  std::map<std::string, Node*> getLinkableMap();
  // True when this node (or, recursive, one after `after` in a breadth-first walk) changed after since.
  bool older(long since, bool recursive, Node* after);
  bool older(long since, bool recursive, Node* after, bool withStyle);

  // This node's line at the given level.
  std::string getJSON(DescriptionLevel level);
  // The type, link flag, style and description part of a level-2 line.
  std::string getDescriptionJSON();
  // The lines of the subtree (breadth-first, CR LF between lines).
  std::string getJSON(DescriptionLevel level, bool recursive);
  std::string getJSON_after(DescriptionLevel level, bool recursive, Node* after);
  // As above, only nodes after `after`, with changedOnly only those changed after since; with
  // leafShortcut a childless node answers its own line whatever changed.
  std::string getJSON_after(DescriptionLevel level, bool recursive, Node* after, bool changedOnly,
                            long since, bool leafShortcut);
  // The text before `start`, and the text between `start` and the next `end` (or the rest).
  static std::pair<std::string, std::string> splitString(const std::string& text,
                                                         const std::string& start,
                                                         const std::string& end);
  // The path and the value text of a written node line.
  static std::pair<std::string, std::string> parsePathValue(const std::string& line);
  // Applies a written line to the addressed node below this one; refuses keys beginning with '_'.
  bool parseJSON(const std::string& line);

 protected:
  // Guards the style map and, in subclasses, values that are not one machine word.
  mutable std::mutex mutex_;
  // Cleared by node types that presets do not carry; set only while constructing.
  bool isParameter_;

 private:
  struct Walk;
  void appendLine(std::string& out, const std::string& path, int level);
  void appendDescription(std::string& out);
  bool changedAfter(long since, bool withStyle) const;
  void setStyle(const char* key, std::string text);

  std::atomic<ChangeHook> onChange_;
  const char* const key_;
  std::atomic<const char*> label_;
  Node* const parent_;
  std::vector<Node*> children_;
  std::map<std::string, std::string> style_;
  std::atomic<int64_t> time_;
  // The stamp the node got when it was built: until time_ moves on, the value is the one it was
  // built with, whatever order the tree was built in.
  const int64_t builtTime_;
  std::atomic<int64_t> styleTime_;
  std::atomic<bool> linkable_;
};
