#pragma once
// One slot of a slot list: a block of a 128-byte name area (NUL-terminated name) followed by the
// data bytes, persisted whole in a file of its own. Not a node; the list owns it.
//
// Threads: the block is guarded by the owning list's lock, which every operation below but the
// id and storage ones expects the caller to hold.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "nodes/Storable.h"

class NodeListElement : public Storable {
 public:
  // The block starts zeroed; elementId is the list path, ':' and the slot index.
  NodeListElement(std::mutex& lock, std::string elementId, int dataSize);

  // The id made from the element id by the rule that makes a node's id from its path.
  void createId() override;
  // That rule: the file name of whatever is named `text` (a node path, an element id).
  static std::string idOf(const std::string& text);
  // The whole block, 128 + data size bytes.
  void* getStorageData(int* size) override;
  // A copy of the block taken under the list's lock.
  std::string copyStorageData() override;
  // A stored name that could not be sent in a node line is shown with '?' for what would break it
  // (the file keeps its bytes, storedName() gives them); a file larger than the block is refused
  // (false: the file is set aside and the zero block written).
  bool restoreStorageData(const std::string& data) override;

  // The rest expects the list's lock held.
  // Empty: no name, or no NUL in the first 32 name bytes.
  bool isEmpty() const;
  // The name, "" when empty.
  std::string name() const;
  // The name as the slot's file holds it: name() but for a stored name shown otherwise (bytes
  // that are not text), until the slot changes.
  std::string storedName() const;
  // Shows the non-empty slot under another name, in memory only (the file keeps its bytes).
  void showAs(const std::string& name);
  // The data area.
  const uint8_t* data() const;
  // Names the slot and zeroes its data in memory only: the file is not written.
  void nameUnstored(const std::string& name);
  // A change is made on a copy of the block, which the list stores before it takes it into memory
  // (take): the slot never shows what its file does not hold. Each gives false when the change
  // would leave the block as it is (nothing to store).
  // Name and data (data size bytes).
  bool withData(const std::string& name, const uint8_t* data, std::string& block) const;
  // The name; the data stays.
  bool withName(const std::string& name, std::string& block) const;
  // Empty: the first name byte 0, the data bytes stay. Always a change (the block is stored).
  bool cleared(std::string& block) const;
  // Takes a whole block that the slot's file now holds.
  void take(const std::string& block);
  // Exchanges the blocks of two slots of the same data size; false otherwise.
  static bool swap(NodeListElement& a, NodeListElement& b);
  // Counts the changes of the block's content; a compressed image remembers it.
  uint64_t generation() const;

 private:
  std::mutex& lock_;
  const std::string elementId_;
  std::unique_ptr<uint8_t[]> block_;
  const int dataSize_;
  uint64_t generation_;
  // The name the file holds when it is shown otherwise; "" when shown as stored.
  std::string storedName_;
};
