#pragma once
// The record of a slot swap under way. Two slots live in two files and no rename replaces both at
// once, so a swap killed between its two writes would leave one block in both slots and lose the
// other. Before the first slot's file is replaced, the swap is recorded with both indexes, the
// first slot's block as it was and a digest of the second's, and the record is removed once both
// files hold their new blocks. A start that finds a record completes the swap or sees that it
// never reached the first file.
//
// The record is a file of its own in the storage directory, "<id of the list's path>.swap".
#include <cstddef>
#include <cstdint>
#include <string>

class NodeListSwapIntent {
 public:
  // The record of the list at `listPath`, whose slot blocks (name area included) are `blockSize`
  // bytes.
  NodeListSwapIntent(const std::string& listPath, size_t blockSize);

  // Records a swap of slots `first` and `second` whose blocks are those given; true once the
  // record is on the disk.
  bool write(int first, int second, const std::string& firstBlock, const std::string& secondBlock);
  // Removes the record; true once that is on the disk.
  bool erase();

  struct Pending {
    int first = -1;
    int second = -1;
    uint64_t secondDigest = 0;
    std::string firstBlock;
  };
  // The record an interrupted swap left for a list of `count` slots; false when there is none, or
  // when it is unusable (logged and set aside).
  bool read(int count, Pending& pending);

  // The digest that stands for a block in the record.
  static uint64_t digest(const std::string& block);
  // The record's file name.
  const std::string& id() const { return id_; }

 private:
  const std::string id_;
  const size_t blockSize_;
};
