#pragma once
// A slot list: a fixed number of slots, each a name and a data block of one fixed size, persisted
// one file per slot and written at once on every change. Clients see the names in the value and
// move whole slots with the chunked "dread", "dwrite" and "dswap" requests, gzip-compressed for
// lists built with gzip. All storage is allocated at construction, but for the gzip images kept for
// reading (at most keptImages per list, each no larger than a slot), made when a client reads.
//
// Threads: names and slot changes are guarded by the list's locks, so screens, the remote protocol
// and the compile thread may query and change slots at once. The transfer requests and their write
// state belong to the communication thread. A data pointer stays valid for the list's life but
// belongs to a block, not an index: a swap hands the block to the other slot. Bytes change only
// through the slot operations, after which the data-change callback runs on the changing thread;
// a reader on another thread asks for the pointer again then (textAt copies under the lock).
// Nothing here is for the audio thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nodes/Node.h"
#include "porting/RepeatLimiter.h"

class NodeListElement;

class NodeList : public Node {
 public:
  // Called with the list and the slot index after a slot's content changed.
  using DataChangeCallback = std::function<void(NodeList*, int)>;
  // Looks at a slot's data block (element size bytes) that a "dwrite" brought whole: "" lets it
  // into the slot, any other text refuses the write and says why.
  using DataCheck = std::function<std::string(const uint8_t*)>;

  // Longest slot name in bytes (a longer one would read back as empty).
  static constexpr int maxNameLength = 31;
  // Bytes of a slot's name area.
  static constexpr int nameAreaSize = 128;

  // itemType is not copied. elementSize < 1 or count < 1 gives a list without slots. The slots are
  // loaded from their files (a missing file is written with the zero block).
  NodeList(Node* parent, const char* key, const char* label, const char* itemType, int elementSize,
           int count, int chunk, bool gzip);
  // Chunk 128, no gzip.
  NodeList(Node* parent, const char* key, const char* label, const char* itemType, int elementSize,
           int count);
  ~NodeList() override;

  // The list itself is not persisted (size 0).
  void* getStorageData(int* size) override;
  // Does nothing.
  void edit(bool up) override;
  // Refuses every text.
  bool fromString(std::string text) override;
  // "".
  std::string toString() override;
  // "list".
  const char* getType() override;
  // ,"size":..,"count":..,"group":..,"chunk":.., ("gzip":true,) "item_type":"..".
  std::string getDescription() override;
  // "value":["name0","name1",...], empty slots as "".
  std::string getValueJSON() override;
  // Does nothing.
  void reset() override;

  // Slot queries; an index outside 0..count-1 gives the empty answer.
  int getElementCount() const;
  int getElementSize() const;
  const char* getItemType() const;
  // True when slot i is empty; false for an invalid index.
  bool emptyAt(int i) const;
  // The name of slot i, "" when empty or invalid.
  std::string nameAt(int i) const;
  // The data block of slot i (element size bytes), null when empty or invalid.
  const uint8_t* dataAt(int i) const;
  // Slot i's data as a text ending at its first NUL (or the block's end), copied under the lock so
  // that a change on another thread cannot tear it; "" when empty or invalid.
  std::string textAt(int i) const;
  // Copies slot i's data block (element size bytes) into `out` under the lock, so that a change on
  // another thread cannot tear it; false (nothing copied) when empty or invalid.
  bool copyDataAt(int i, uint8_t* out) const;
  // Index of the non-empty slot named exactly `name`; -1 for "" or when none.
  int indexOf(const std::string& name) const;
  // Name of the lowest non-empty slot, "" when none.
  std::string firstValid() const;
  // Lowest empty slot, -1 when none.
  int firstEmpty() const;
  // Highest non-empty slot, -1 when none.
  int getLastIndex() const;
  // Name of the nearest non-empty slot below (before) or above (next) the slot of `name`; `name`
  // itself when there is none; firstValid() when no slot carries `name`.
  std::string before(const std::string& name) const;
  std::string next(const std::string& name) const;

  // True for a name a slot may carry: 1 to 31 bytes of UTF-8 text without a control character, a
  // double quote or a backslash. Names go unescaped into node lines, which every client parses.
  static bool isValidName(const std::string& name);
  // Why a slot may not carry the name ("not UTF-8 text", ...), or nullptr when it may.
  static const char* nameFault(const std::string& name);
  // A stored name as a slot shows it: bytes that are not UTF-8 text, control characters, double
  // quotes and backslashes (names written elsewhere, or before names were checked) become '?'.
  static std::string shownName(const std::string& stored);
  // The name of the non-empty slot whose file names it `stored` byte for byte, however the slot
  // shows it; "" when none does. A selection stored by name finds its own slot through it.
  std::string nameStoredAs(const std::string& stored) const;
  // The other way: the name the file of the slot shown as `shown` holds, or `shown` itself when
  // no slot carries it. What a reference to a slot stores: a shown name made apart for this run
  // (" (2)") may name another slot at the next start.
  std::string storedNameOf(const std::string& shown) const;

  // The slot changes below give 0 when done, `refused` when refused (nothing changes), or the
  // system error number when the slot could not be stored (ENOSPC: the disk is full): the slot
  // then stays as its file holds it, nothing is called or notified, and one line tells which slot
  // and file.
  static constexpr int refused = -1;

  // Sets name and data of slot i (data: element size bytes), stores it, calls the data-change
  // callback and notifies. Refused for an invalid index or name, or a name another slot carries.
  // A null data names the slot and zeroes its data in memory only, without storing.
  int setElementAt(int i, const std::string& name, const uint8_t* data);
  // Renames slot i and notifies; "" empties it. Refused for an invalid index, an invalid name, or a
  // name any slot carries (slot i included).
  int setNameAt(int i, const std::string& name);
  // Exchanges two slots whole, stores both, calls the data-change callback for each and notifies;
  // false unless both indexes are valid, or when the slots could not be stored (nothing changed).
  // The two files change together: a kill at any moment leaves both as before or both swapped
  // once the list is built again.
  bool swap(int i, int j);
  // Empties slot i (its data bytes stay in the file), stores it, callback, notifies. On a full disk
  // an emptied slot (here or by setNameAt) is stored as an empty file instead, which needs no room.
  int deleteAt(int i);
  // deleteAt for every slot, 10 ms apart.
  void clear();
  // The grouping number reported to clients; negative values become 0.
  void setGroup(int group);
  int getGroup() const;
  // Sets the data-change callback (at start-up, before other threads use the list); an empty one is
  // ignored.
  void setOnDataChange(DataChangeCallback callback);
  // Calls the data-change callback for a valid slot.
  void notifyDataUpdate(int i);
  // Sets the check a "dwrite" passes before it stores a slot (at start-up, by the list's owner,
  // before other threads use the list); without one every whole transfer is stored.
  void setDataCheck(DataCheck check);

  // "dread": the argument `P:{"index":I,"chunk":C}`; the reply line, or "" when refused.
  std::string parseReadJSON(std::string arg);
  // "dwrite": the argument `P:{"index":I,"chunk":C,"value":"X"}`; false when refused.
  bool parseWriteJSON(std::string arg);
  // The write state `P:{"index":T,"chunk":N}`.
  std::string writeStatusJSON();
  // The reply to a "dwrite" after its command word: the chunk is handed to parseWriteJSON; taken,
  // the write state follows; refused, `P:{"index":-1,"chunk":-1}` (start again from chunk 0),
  // whatever state an earlier chunk left, while that write, if one is under way, goes on.
  std::string writeReplyJSON(std::string arg);
  // "dswap": the argument `P:{"index":I,"index2":J}`; true when swapped.
  bool parseSwapJSON(std::string arg);

 private:
  // Slot i or null (the slot objects themselves never change after construction).
  NodeListElement* element(int i) const;
  int indexOfLocked(const std::string& name) const;
  std::string neighbour(const std::string& name, int step) const;
  // A gzip image of slot i's data as it was when it was made.
  struct CompressedImage {
    int index = -1;  // -1: none
    uint64_t generation = 0;
    uint64_t lastUse = 0;
    std::vector<uint8_t> bytes;
  };
  // The image of slot i as it is now, from the kept ones or made now; null when the slot is empty
  // or its image does not fit a slot.
  const CompressedImage* imageOf(int i);
  // Makes the image of slot i in place of the one read longest ago; null as imageOf.
  const CompressedImage* compressSlot(int i);
  // Inflates the first `length` bytes of the transfer data area into scratch_; false unless the
  // stream ends cleanly within the element size.
  bool inflateTransfer(size_t length);
  void resetWriteState();
  std::string statusJSON(int index, int chunk);
  // One line for a refused name (the client's bytes escaped), then at most one a second with a
  // count.
  void tellRefusedName(int index, const std::string& name, const char* why);
  // Stores the block a change of the slot makes and takes it into memory once stored; expects
  // changeMutex_ held. 0, or the error that kept it from the file (logged).
  int storeSlot(int i, const std::string& block);
  // The swap of two different slots and their files; expects changeMutex_ held.
  bool swapStored(int i, int j);
  // Completes, at construction, a swap a kill interrupted.
  void finishInterruptedSwap();
  // At construction: a slot whose shown name (its stored bytes replaced) another slot carries
  // gets a name of its own, so that each slot can still be selected by name.
  void showNamesApart();

  const char* const itemType_;
  const int elementSize_;
  const int count_;
  const int chunkSize_;
  const bool gzip_;
  std::vector<std::unique_ptr<NodeListElement>> elements_;
  // Guards every slot's name and block and the element generations.
  mutable std::mutex slotsMutex_;
  // Held by each slot change from its first step to its last stored file, so that a swap's record
  // describes the slots as they are until both are stored. Taken before slotsMutex_.
  std::mutex changeMutex_;

  // Write state and buffers of the transfers (communication thread).
  std::unique_ptr<uint8_t[]> transfer_;
  // Refused names are told once, then at most once a second with a count: a client may send
  // thousands of them.
  RepeatLimiter nameRefusals_{1000000};
  int nextChunk_;
  int transferIndex_;
  // Gzip lists only: slot-sized work areas for (de)compression, and the images of the slots read
  // last, each kept until its slot changes or another slot's image takes its place. A client
  // reading a slot chunk by chunk, or several clients reading a few slots in turns, then compress
  // each slot once rather than at every chunk 1.
  static constexpr int keptImages = 4;
  std::unique_ptr<uint8_t[]> compressed_;
  std::unique_ptr<uint8_t[]> scratch_;
  CompressedImage images_[keptImages];
  uint64_t imageUses_;

  std::atomic<int> group_;
  DataChangeCallback onDataChange_;
  DataCheck dataCheck_;
};
