/*
 * Maps the peripheral register window only after the device tree's compatible list shows the
 * BCM2711 board. Register reads and writes go through volatile pointers into that window. wait()
 * and yield() pass through to the porting layer's delay and to sched_yield. board() gives one
 * shared instance that is never freed.
 */
#include "audio/MappedRegisters.h"

#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>

#include "porting/Peripheral.h"
#include "porting/Task.h"

namespace {
constexpr const char* TAG = "Registers";
constexpr const char* kBoardEntry = "brcm,bcm2711";
}  // namespace

MappedRegisters::MappedRegisters(const char* compatiblePath) : compatiblePath_(compatiblePath) {}

bool MappedRegisters::isBcm2711() const {
  FILE* file = fopen(compatiblePath_, "rb");
  if (file == nullptr) return false;
  // The list is a handful of NUL-terminated entries; anything past 4 KiB is not a device tree.
  char list[4096];
  // Only the first 4096 bytes are examined. An entry cut off at that limit is compared only up to
  // the bytes that were read.
  size_t length = fread(list, 1, sizeof(list), file);
  fclose(file);
  size_t start = 0;
  // Walks the list entry by entry. For "vendor,board\0brcm,bcm2711\0", the first entry fails the
  // length check, start moves past its NUL, and the second entry matches.
  while (start < length) {
    const void* nul = memchr(list + start, '\0', length - start);
    // A last entry with no NUL runs to the end of the data that was read.
    size_t end = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - list) : length;
    if (end - start == strlen(kBoardEntry) && memcmp(list + start, kBoardEntry, end - start) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

void* MappedRegisters::map(uint32_t address, uint32_t length) {
  // The file is read again on every map() call.
  if (!isBcm2711()) {
    printf("W (%s): %s does not name %s, /dev/mem is not mapped\n", TAG, compatiblePath_,
           kBoardEntry);
    return nullptr;
  }
  return map_peripheral(address, length);
}

void MappedRegisters::unmap(void* window, uint32_t length) {
  // A null window from a failed map() is ignored, so callers can unmap without checking first.
  if (window != nullptr) munmap(window, length);
}

void MappedRegisters::wait(uint32_t microseconds) { vTaskDelay(microseconds); }

void MappedRegisters::yield() { sched_yield(); }

MappedRegisters& MappedRegisters::board() {
  // Never destroyed: the audio thread may still poll the FIFOs while the process exits.
  static MappedRegisters* registers = new MappedRegisters;
  return *registers;
}
