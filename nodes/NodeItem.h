#pragma once
// The text node: a folder whose item type tells the screens how to show its children, or a free
// text value (a name, a network name, a state). The text is guarded by the node's mutex and
// handed out as copies.
#include <string>

#include "nodes/Node.h"

class NodeItem : public Node {
 public:
  // Value and default both take value; itemType is not copied.
  NodeItem(Node* parent, const char* key, const char* label, std::string value,
           const char* itemType);
  // The same; def is not read (value and default both take value).
  NodeItem(Node* parent, const char* key, const char* label, std::string value,
           const char* itemType, std::string def);

  // The value text (size -1); read and write it through copyStorageData/restoreStorageData.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored text that acceptsText refuses gives the default.
  bool restoreStorageData(const std::string& data) override;
  // Does nothing.
  void edit(bool up) override;
  // Takes a quoted text that acceptsText allows; refuses anything else and the current value.
  bool fromString(std::string text) override;
  // The value text.
  std::string toString() override;
  const char* getType() override;
  // ,"item_type":"..","def":"..".
  std::string getDescription() override;
  // "value":"<getValue()>".
  std::string getValueJSON() override;
  // The default; notifies only on a change.
  void reset() override;
  // The value text as clients see it.
  virtual std::string getValue();

  // Stores the text; notifies and answers true only on a change. A persisted item refuses a text
  // longer than Storage::maxTextLength (false, value unchanged).
  bool setValue(std::string text);
  // The item type text.
  const char* getItemType() const;

 protected:
  // Texts that would break a node line are refused: a double quote, a byte below 0x20, or a
  // backslash that starts no JSON escape. A node whose value is never sent may allow any text.
  virtual bool acceptsText(const std::string& text) const;
  // The value text, copied under the lock.
  std::string value() const;

 private:
  const char* const itemType_;
  std::string value_;
  const std::string def_;
};
