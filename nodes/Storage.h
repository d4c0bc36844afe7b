#pragma once
// The process-wide persistence service: every registered item lives in one file of the "storage"
// namespace, named by its id. Items are loaded when they are registered; afterwards the event
// thread polls them one per step and writes back those whose memory no longer equals their file,
// at most one write per `writeDelay` steps. Memory always wins: a file is read into memory only at
// the first load.
//
// A value the step cannot write (a full disk) stays changed and is tried again at the pace; the
// log tells it once with its node path and the system's reason, then at most every 10 s with the
// count, and once when it is stored at last. Defaults that cannot be written at registration are
// told once and then counted. A storage directory that cannot be made or written (a read-only
// home) is told once for all values, which live on in memory; the stop's line names those that
// were changed. The first step removes what writes cut short by a kill or a power cut left behind
// (temporary files), with one line saying how many.
//
// Threads: the registry, the poll position and all file access are guarded by one lock, so items
// may be registered while another thread runs the step. Values are read and written only through
// Storable::copyStorageData / restoreStorageData.
#include <cstddef>
#include <string>

#include "nodes/Storable.h"

class Storage {
 public:
  // Steps between two writes.
  static constexpr int writeDelay = 50;
  // Largest stored text file, terminator included: longer texts are refused when written.
  static constexpr size_t maxTextBytes = 4096;
  // Longest text a persisted item may hold: one more could not be read back at the next start.
  static constexpr size_t maxTextLength = maxTextBytes - 1;

  // Opens the store once; a failure is logged and the next operation tries again.
  static void initliaze();
  // Creates the item's id, loads it and lists it for polling (once, however often registered).
  // 1 when a stored value was taken into memory; null is ignored (0).
  static int addItem(Storable* item);
  // One poll step: reads or writes at most one item (the event thread calls it every 10 ms).
  static void tasks();
  // Writes at once every item changed since the storage step last looked at it (the process is
  // about to end). Returns the number of items written.
  static int flush();
  // flush() for a process about to end, and the line that says so: how many values were stored,
  // and the names of those that could not be (they are lost). The line has no newline.
  static std::string flushForStop();
  // tasks() forever, 10 ms apart, as a thread body.
  static void storageTasks(void* arg);

  // Records of the store that are no item (the journal of a change spanning several items): one
  // file each, written whole through a temporary file, never polled.
  // Writes the record and makes it durable before returning; false on failure (logged).
  static bool writeRecord(const std::string& id, const std::string& bytes);
  // The record's bytes zero-filled to `maxSize`; false when there is none, it is larger or it cannot
  // be read.
  static bool readRecord(const std::string& id, size_t maxSize, std::string& bytes);
  // Removes the record (none is fine) and makes that durable; false on failure (logged).
  static bool eraseRecord(const std::string& id);
  // Keeps a record that cannot be used aside as "<id>.bad" (or the first free "<id>.bad.N")
  // instead of removing it; the name used goes to `*aside`. False on failure (logged).
  static bool setAsideRecord(const std::string& id, std::string* aside);
  // Makes every write so far durable, so that what is written next cannot reach the disk first.
  static bool commit();

  // Forgets every registered item and closes the store (tests).
  static void resetForTest();
};
