#pragma once
// A list selector: a parameter whose value is the name of one slot of a slot list, so a choice
// follows its slot when slots are swapped or moved. The screens step through the non-empty slots;
// the blocks read the selected slot's data. The value text is guarded by the node's mutex.
#include <string>

#include "nodes/Node.h"

class NodeList;

class NodeParList : public Node {
 public:
  // The value is kept without checking the list; the list is not owned.
  NodeParList(Node* parent, const char* key, const char* label, std::string value, NodeList* list);

  // The value text (size -1); read and write it through copyStorageData/restoreStorageData.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored text no slot could be named is refused; the value stays.
  bool restoreStorageData(const std::string& data) override;
  // Selects the next non-empty slot up or down (through setValue).
  void edit(bool up) override;
  // Takes a quoted text and hands it to setValue; true for any quoted text.
  bool fromString(std::string text) override;
  // The value.
  std::string toString() override;
  // "plist".
  const char* getType() override;
  // ,"ref":"<list path with every backslash doubled>".
  std::string getDescription() override;
  // "value":"<value>".
  std::string getValueJSON() override;
  // Does nothing.
  void reset() override;
  // False: the value is chosen, not typed.
  virtual bool isEditable();
  // Selects the slot named `name`; false when no non-empty slot carries it or it is the value.
  virtual bool setValue(std::string name);

  // After slot `from` was renamed `to`: a value of `from` becomes `to` without selecting anew, so a
  // preset is neither reloaded nor loses its unsaved edits (the value's change time, which tells
  // them apart, stays; remote pollers see the new name as a style change). False when the value is
  // not `from` or no slot carries `to`.
  bool followRename(const std::string& from, const std::string& to);

  // The value.
  std::string getValue() const;
  // True when edit(up) would move.
  bool canEdit(bool up);
  // The list, its slot count (0 without a list), the selected slot's index (-1 when none) and data
  // (null when none), and the name of slot i ("" without a list).
  NodeList* getReferenceList() const;
  int getElementCount() const;
  int getIndex() const;
  const uint8_t* getData() const;
  std::string getValueAt(int i) const;

 protected:
  // Stores the value text without notifying.
  void storeValue(std::string value);

  NodeList* const list_;

 private:
  std::string value_;
};
