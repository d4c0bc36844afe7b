#pragma once
// A parameter taking one of a fixed list of option texts; the value is the option text itself, so
// stored values, remote writes and presets all speak texts. The value is held as a pointer to one
// of the option texts (or to an empty text), one atomic word read without a lock.
#include <atomic>
#include <string>
#include <vector>

#include "nodes/Node.h"

class NodeEnum : public Node {
 public:
  // Options are kept as pointers and must outlive the node; a def that is no option leaves value
  // and default empty.
  NodeEnum(Node* parent, const char* key, const char* label, std::vector<const char*> options,
           std::string def);

  // The value text (size -1); read and write it through copyStorageData/restoreStorageData.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored text that is no option gives the default.
  bool restoreStorageData(const std::string& data) override;
  // The next or previous option, stopping at the ends; always notifies.
  void edit(bool up) override;
  // Takes a quoted option text; refuses anything else and the current value.
  bool fromString(std::string text) override;
  // The value text.
  std::string toString() override;
  const char* getType() override;
  // ,"def":"..","options":["..",..].
  std::string getDescription() override;
  // "value":"<option>".
  std::string getValueJSON() override;
  // setValue(default): notifies even when unchanged.
  void reset() override;

  // Appends an option (while the tree is built); value and default stay.
  void addOption(const char* option);
  // Selects the last option equal to text and notifies; warns when there is none.
  void setValue(std::string text);
  // Selects the option at index and notifies; an index out of range does nothing.
  void setByIndex(int index);
  // The next option, wrapping to the first; notifies.
  void toggle();
  // Index of the first option equal to the value, -1 when none.
  int getIndex() const;
  // True when some option equals text.
  bool hasValue(std::string text) const;
  // True when the value equals text (lock-free).
  bool isValue(const char* text) const;
  // Number of options.
  int getItemCount() const;

 protected:
  // Position of the value as the encoder sees it: the last index from 1 up whose option equals the
  // value, else 0.
  int position() const;
  // Stores the option text pointer and notifies.
  void select(const char* option);
  // The first option equal to text, null when none.
  const char* find(const std::string& text) const;

  std::atomic<const char*> value_;
  const char* def_;
  std::vector<const char*> options_;
};
