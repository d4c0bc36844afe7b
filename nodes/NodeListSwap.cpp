// The swap of two slots, kept whole across kills by its record (NodeListSwapIntent): the record
// is on the disk before the first file changes, the first file before the second, and the record
// goes only once both files hold their new blocks.
#include <cstdio>

#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "nodes/NodeListSwapIntent.h"
#include "nodes/Storage.h"

namespace {
constexpr const char* TAG = "NodeList";
}  // namespace

bool NodeList::swap(int i, int j) {
  if (element(i) == nullptr || element(j) == nullptr) return false;
  {
    std::lock_guard<std::mutex> changing(changeMutex_);
    if (!swapStored(i, j)) return false;
  }
  // Whoever caches a slot's content by index must learn that both indexes now hold other data.
  notifyDataUpdate(i);
  if (j != i) notifyDataUpdate(j);
  notifyUpdate();
  return true;
}

bool NodeList::swapStored(int i, int j) {
  NodeListElement* first = element(i);
  NodeListElement* second = element(j);
  if (i == j) {
    first->storeStorage();
    return true;
  }
  NodeListSwapIntent intent(getPath(), nameAreaSize + static_cast<size_t>(elementSize_));
  if (!intent.write(i, j, first->copyStorageData(), second->copyStorageData())) return false;
  auto exchange = [&] {
    std::lock_guard<std::mutex> guard(slotsMutex_);
    NodeListElement::swap(*first, *second);
  };
  exchange();
  if (first->storeStorage() != 1) {
    // The first file still holds its old block, and so does the second.
    exchange();
    intent.erase();
    return false;
  }
  // The second file may only change once the first one's change is on the disk: the other way
  // round a power cut could keep the old first block in both.
  const bool stored = Storage::commit() && second->storeStorage() == 1;
  if (!stored) {
    // Both files hold the second block now: put the first one back, or leave the record, which
    // completes the swap at the next start, and let the slots show what that start will find.
    exchange();
    if (first->storeStorage() != 1) {
      exchange();
      printf("ERROR (%s): swap of slots %d and %d of %s completes at the next start\n", TAG, i, j, getPath().c_str());
      return true;
    }
  }
  intent.erase();
  return stored;
}

void NodeList::finishInterruptedSwap() {
  NodeListSwapIntent intent(getPath(), nameAreaSize + static_cast<size_t>(elementSize_));
  NodeListSwapIntent::Pending pending;
  if (!intent.read(count_, pending)) return;
  NodeListElement* first = element(pending.first);
  NodeListElement* second = element(pending.second);
  const std::string firstBlock = first->copyStorageData();
  const std::string secondBlock = second->copyStorageData();
  const bool firstSwapped = NodeListSwapIntent::digest(firstBlock) == pending.secondDigest;
  const char* outcome;
  if (firstBlock == pending.firstBlock) {
    // The second file is written only after the first: neither had changed.
    outcome = "neither slot had been stored, both as before";
  } else if (firstSwapped && secondBlock == pending.firstBlock) {
    outcome = "both slots had been stored";
  } else if (firstSwapped && NodeListSwapIntent::digest(secondBlock) == pending.secondDigest) {
    // Killed between the two files: the first slot's old block lives on in the record only.
    second->restoreStorageData(pending.firstBlock);
    if (second->storeStorage() != 1) {
      printf("ERROR (%s): swap of slots %d and %d of %s not completed, tried again at the next start\n", TAG,
             pending.first, pending.second, getPath().c_str());
      return;
    }
    outcome = "completed";
  } else {
    outcome = "the slots changed since, left as they are";
  }
  printf("W (%s): interrupted swap of slots %d and %d of %s: %s\n", TAG, pending.first, pending.second,
         getPath().c_str(), outcome);
  intent.erase();
}
