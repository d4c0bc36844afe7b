#pragma once
// The record every persisted item carries: its file name (the id), whether memory still equals the
// file, and where the persisted bytes live. Loading, storing and the storage step belong to Storage.
#include <atomic>
#include <cstdint>
#include <string>

class Storable {
 public:
  // Storage status: nothing read yet, memory equals the file, memory differs (to be written).
  enum : uint32_t { NOT_LOADED = 0, IN_SYNC = 1, CHANGED = 2 };

  Storable();
  Storable(const Storable&) = delete;
  Storable& operator=(const Storable&) = delete;

  // Called once after a stored value was taken into memory; does nothing unless overridden.
  virtual void onLoad();
  // Fills the id (the storage file name) from the item's identity.
  virtual void createId() = 0;
  // The persisted data: size > 0 a block of that many bytes, size < 0 a text, 0 or null: not stored.
  // Other threads may change the value meanwhile: read and write it through the two calls below.
  virtual void* getStorageData(int* size) = 0;
  virtual ~Storable();

  // A consistent copy of the persisted bytes (a text without its terminator); empty when not stored.
  virtual std::string copyStorageData();
  // Takes bytes read from the file into memory without notifying; false when the item refused them
  // and kept or repaired its value instead, which the caller must then write back.
  virtual bool restoreStorageData(const std::string& data);

  // Reads the item's file. At the first load the stored value is taken into memory (1); later the
  // file is only compared with memory and a difference marks the item changed (0). No file: the
  // value in memory is written. Defined with the storage service (nodes/Storage.cpp).
  int loadStorage();
  // Writes the value in memory to the item's file; 1 when written.
  int storeStorage();
  // Writes `bytes` (the whole value, as copyStorageData would give it) to the item's file, for an
  // item that takes a change into memory only once its file holds it. 0 when written (memory is
  // then taken to equal the file); else the system error number of the failure (ENOSPC: the disk
  // is full; EIO when there is none), logged.
  int storeChange(const std::string& bytes);

  // True once the storage service holds the item (Storage::addItem): its value must stay storable.
  bool isPersisted() const;
  // Marks the item as held by the storage service (the service's bookkeeping).
  void setPersisted();

  // 0 not loaded, 1 memory equals the file, 2 memory differs.
  uint32_t getStorageStatus() const;
  // Sets the storage status (the storage service's bookkeeping).
  void setStorageStatus(uint32_t status);
  // The id text (at most 15 characters), empty until createId ran.
  const char* getStorageId() const;
  // What the log calls the item: the node path or slot it was created for, else its id.
  std::string getStorageName() const;

  // Tells the storage step that the value changed: the step looks at a changed item before the
  // others, so that a change reaches its file within the write delay however many items there are.
  void touch();
  // True when touch() was called since the last call (the storage step's bookkeeping).
  bool takeTouch();

 protected:
  // Stores the id and claims it for this item; an id another live item holds is logged as an error.
  void setStorageId(const std::string& id, const std::string& owner);

 private:
  char id_[16];
  std::atomic<uint32_t> status_;
  std::atomic<bool> persisted_;
  std::atomic<bool> touched_;
};
