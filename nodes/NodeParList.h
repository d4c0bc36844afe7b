#pragma once
// A list selector: a parameter whose value is the name of one slot of a slot list, so a choice
// follows its slot when slots are swapped or moved. The screens step through the non-empty slots;
// the blocks read the selected slot's data. The value text is guarded by the node's mutex.
#include <string>

#include "nodes/Node.h"
#include "porting/RepeatLimiter.h"

class NodeList;

class NodeParList : public Node {
 public:
  // The value is kept without checking the list; the list is not owned.
  NodeParList(Node* parent, const char* key, const char* label, std::string value, NodeList* list);

  // The value text (size -1); read and write it through copyStorageData/restoreStorageData. The
  // file names the selected slot by the name the slot's own file holds, however it is shown.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored text no slot could be named is refused; the value stays. One that names no slot is
  // told in one line.
  bool restoreStorageData(const std::string& data) override;
  // Selects the next non-empty slot up or down (through setValue).
  void edit(bool up) override;
  // Takes a quoted text and hands it to setValue; true for any quoted text.
  bool fromString(std::string text) override;
  // A preset's quoted text: the slot shown by that name, else the one whose file holds it (as is,
  // or as a JSON string's content). One that names no slot leaves the value as it is, told in a
  // line (then at most one a second with a count).
  bool fromStoredString(std::string text) override;
  // "value":"<the name the selected slot's file holds>", its quotes, backslashes and control
  // characters escaped as in a JSON string.
  std::string getStoredValueJSON() override;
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
  // The same, with the name a stored reference holds while no slot carries the value.
  void storeValue(std::string value, std::string storedRef);

  NodeList* const list_;

 private:
  // The value or a stored name as the selected slot's file names it.
  std::string storedValue() const;

  std::string value_;
  // The name the selected slot's file held when it was selected: what the file names once that
  // slot is emptied, so that the next start finds no other slot shown alike.
  std::string storedRef_;
  RepeatLimiter unmatched_{1000000};  // guarded by mutex_
};
