// The chunked "dread", "dwrite" and "dswap" requests of a slot list, with their write state and,
// for gzip lists, the compressed image and the slot-sized work area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "nodes/ListTransfer.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "porting/Clock.h"
#include "porting/LogText.h"

namespace {
constexpr const char* TAG = "NodeList";
constexpr size_t kNameArea = NodeList::nameAreaSize;
constexpr const char* kCarriedElsewhere = "carried by another slot";

using Guard = std::lock_guard<std::mutex>;

// The name held by a name area: the text up to its first NUL.
std::string areaName(const uint8_t* area) {
  const char* text = reinterpret_cast<const char*>(area);
  return std::string(text, strnlen(text, kNameArea));
}

struct Fields {
  std::string_view path;
  int index = 0;
  int second = 0;  // the chunk, or the second index of a swap
  std::string_view value;
};

constexpr std::string_view kIndexKey = ":{\"index\":";
constexpr std::string_view kChunkKey = ",\"chunk\":";

// Takes `P:{"index":I<secondKey>C<close>` apart, with ,"value":"X before the closing text when
// withValue is set.
bool parseFields(std::string_view arg, std::string_view secondKey, bool withValue, Fields& out) {
  std::string_view fields[4];
  bool ok;
  if (withValue) {
    const std::string_view keys[] = {kIndexKey, secondKey, ",\"value\":\"", "\"}"};
    ok = ListTransfer::split(arg, keys, 4, fields);
    out.value = fields[3];
  } else {
    const std::string_view keys[] = {kIndexKey, secondKey, "}"};
    ok = ListTransfer::split(arg, keys, 3, fields);
  }
  out.path = fields[0];
  return ok && ListTransfer::parseNumber(fields[1], out.index) &&
         ListTransfer::parseNumber(fields[2], out.second);
}
}  // namespace

void NodeList::resetWriteState() {
  nextChunk_ = -1;
  transferIndex_ = -1;
}

const NodeList::CompressedImage* NodeList::imageOf(int i) {
  uint64_t generation;
  {
    Guard guard(slotsMutex_);
    NodeListElement* slot = element(i);
    if (slot == nullptr || slot->isEmpty()) return nullptr;
    generation = slot->generation();
  }
  for (CompressedImage& image : images_) {
    if (image.index == i && image.generation == generation) {
      image.lastUse = ++imageUses_;
      return &image;
    }
  }
  return compressSlot(i);
}

const NodeList::CompressedImage* NodeList::compressSlot(int i) {
  const size_t size = static_cast<size_t>(elementSize_);
  uint64_t generation;
  {
    // A copy taken under the lock, so the slot may change while it is compressed.
    Guard guard(slotsMutex_);
    NodeListElement* slot = element(i);
    if (slot == nullptr || slot->isEmpty()) return nullptr;
    std::memcpy(scratch_.get(), slot->data(), size);
    generation = slot->generation();
  }
  // An older image of this slot goes first, then the one read longest ago.
  CompressedImage* target = &images_[0];
  for (CompressedImage& image : images_) {
    if (image.index == i) {
      target = &image;
      break;
    }
    if (image.lastUse < target->lastUse) target = &image;
  }
  size_t length = ListTransfer::gzipCompress(scratch_.get(), size, compressed_.get(), size);
  if (length == 0) {
    // The image would not fit the chunks a client may read.
    printf("W (%s): gzip image of slot %d is larger than %d bytes, read refused\n", TAG, i, elementSize_);
    if (target->index == i) *target = CompressedImage();
    return nullptr;
  }
  target->index = i;
  target->generation = generation;
  target->lastUse = ++imageUses_;
  target->bytes.assign(compressed_.get(), compressed_.get() + length);
  return target;
}

bool NodeList::inflateTransfer(size_t length) {
  const size_t size = static_cast<size_t>(elementSize_);
  size_t produced = 0;
  std::string error;
  if (!ListTransfer::gzipInflate(transfer_.get() + kNameArea, length, scratch_.get(), size, &produced,
                                 &error)) {
    printf("W (%s): gzip data for slot %d refused: %s\n", TAG, transferIndex_, error.c_str());
    return false;
  }
  std::memset(scratch_.get() + produced, 0, size - produced);
  return true;
}

std::string NodeList::parseReadJSON(std::string arg) {
  Fields f;
  if (!parseFields(arg, kChunkKey, false, f) || pathToNode(std::string(f.path)) != this) return {};
  const int chunks = chunkSize_ > 0 ? elementSize_ / chunkSize_ : 0;
  NodeListElement* slot = element(f.index);
  const int c = f.second;
  if (slot == nullptr || c < 1 || c > chunks) return {};
  const size_t size = static_cast<size_t>(chunkSize_);
  const size_t offset = static_cast<size_t>(c - 1) * size;

  std::string out = "dread ";
  out.reserve(64 + 2 * size);
  out += getPath();
  out += kIndexKey;
  out += std::to_string(f.index);
  if (!gzip_) {
    out += kChunkKey;
    out += std::to_string(c);
    out += ",\"value\":\"";
    Guard guard(slotsMutex_);
    if (slot->isEmpty()) return {};
    ListTransfer::appendHex(out, slot->data() + offset, size);
  } else {
    // Every chunk comes from the image of this slot as it is now: a read that begins elsewhere, or
    // after the slot changed, gets a fresh image (the same bytes a chunk 1 would have made).
    const CompressedImage* image = imageOf(f.index);
    if (image == nullptr) return {};
    out += ",\"size\":";
    out += std::to_string(image->bytes.size());
    out += kChunkKey;
    out += std::to_string(c);
    out += ",\"value\":\"";
    // Chunks past the image read as zeros.
    const size_t held = offset < image->bytes.size() ? std::min(size, image->bytes.size() - offset) : 0;
    if (held > 0) ListTransfer::appendHex(out, image->bytes.data() + offset, held);
    out.append(2 * (size - held), '0');
  }
  out += "\"}";
  return out;
}

bool NodeList::parseWriteJSON(std::string arg) {
  Fields f;
  if (!parseFields(arg, kChunkKey, true, f) || pathToNode(std::string(f.path)) != this) return false;
  const int chunks = chunkSize_ > 0 ? elementSize_ / chunkSize_ : 0;
  const int c = f.second;
  if (getName()[0] == '_' || element(f.index) == nullptr || c < -1 || c > chunks) return false;

  if (c <= 0) {
    // The name area: all 128 bytes as strict hex, carrying a name a slot can show.
    if (f.value.size() != 2 * kNameArea || ListTransfer::hexBytes(f.value, false, nullptr) < 0)
      return false;
    uint8_t area[kNameArea];
    ListTransfer::decodeHex(f.value, kNameArea, area);
    std::string name = areaName(area);
    // Only a rename may carry no name (it empties the slot); an upload without one would be
    // refused only at its last chunk.
    if ((c == 0 || !name.empty()) && !isValidName(name)) {
      tellRefusedName(f.index, name, nameFault(name));
      return false;
    }
    if (c == -1) {
      const int result = setNameAt(f.index, name);
      // A slot that could not be stored is refused like a broken stream: the client starts again.
      if (result > 0) {
        resetWriteState();
        return false;
      }
      // A name the slot already carries is what was asked for; one another slot carries is not.
      if (result == refused && name != nameAt(f.index)) {
        tellRefusedName(f.index, name, kCarriedElsewhere);
        return false;
      }
      nextChunk_ = -1;
      transferIndex_ = f.index;
      return true;
    }
    // A new write, abandoning any other under way.
    std::memcpy(transfer_.get(), area, kNameArea);
    nextChunk_ = 1;
    transferIndex_ = f.index;
    return true;
  }

  const size_t size = static_cast<size_t>(chunkSize_);
  if (f.value.size() != 2 * size) return false;
  bool ended = false;
  long bytes = ListTransfer::hexBytes(f.value, gzip_, &ended);
  // A malformed chunk leaves the state as it was, so the client can send it again.
  if (bytes < 0) return false;
  if (nextChunk_ != c || transferIndex_ != f.index) {
    resetWriteState();
    return true;
  }
  const size_t offset = static_cast<size_t>(c - 1) * size;
  ListTransfer::decodeHex(f.value, static_cast<size_t>(bytes), transfer_.get() + kNameArea + offset);
  if (c != chunks && !ended) {
    nextChunk_ = c + 1;
    return true;
  }

  const uint8_t* data = transfer_.get() + kNameArea;
  if (gzip_) {
    // Nothing reaches the slot unless the whole stream arrived and fits it.
    if (!inflateTransfer(offset + static_cast<size_t>(bytes))) {
      resetWriteState();
      return false;
    }
    data = scratch_.get();
  }
  if (dataCheck_) {
    // What the slot's owner could not use is refused like a broken stream: nothing is stored.
    const std::string why = dataCheck_(data);
    if (!why.empty()) {
      printf("W (%s): %s: data for slot %d refused: %s\n", TAG, getPath().c_str(), f.index, why.c_str());
      resetWriteState();
      return false;
    }
  }
  // A name that another slot took meanwhile (or none at all) ends the write as a broken stream
  // does: nothing is stored, and the client must not read the reply as the slot taken.
  const std::string name = areaName(transfer_.get());
  if (const int result = setElementAt(f.index, name, data)) {
    if (result == refused) tellRefusedName(f.index, name, name.empty() ? nameFault(name) : kCarriedElsewhere);
    resetWriteState();
    return false;
  }
  nextChunk_ = -1;
  transferIndex_ = f.index;
  return true;
}

void NodeList::tellRefusedName(int index, const std::string& name, const char* why) {
  const uint32_t told = nameRefusals_.take(1, esp_timer_get_time());
  if (told == 0) return;
  std::string more = told > 1 ? " (" + std::to_string(told) + " names refused)" : "";
  printf("W (%s): %s: name for slot %d refused (%s): %s%s\n", TAG, getPath().c_str(), index, why,
         logText(name).c_str(), more.c_str());
}

std::string NodeList::writeStatusJSON() { return statusJSON(transferIndex_, nextChunk_); }

std::string NodeList::writeReplyJSON(std::string arg) {
  // A refused chunk changes nothing, so the state would still be the one an earlier chunk left,
  // which may read as this one taken (a refused rename of the slot written last would show that
  // slot and chunk -1). The write under way, if any, goes on. Only a malformed data chunk of that
  // write is answered with the state itself: it names the chunk just sent as the one still
  // awaited, which is the hint to send it again, never a success.
  Fields f;
  const bool parsed = parseFields(arg, kChunkKey, true, f);
  if (parseWriteJSON(std::move(arg))) return writeStatusJSON();
  if (parsed && f.second >= 1 && f.second == nextChunk_ && f.index == transferIndex_) return writeStatusJSON();
  return statusJSON(-1, -1);
}

std::string NodeList::statusJSON(int index, int chunk) {
  std::string out = getPath();
  out += kIndexKey;
  out += std::to_string(index);
  out += kChunkKey;
  out += std::to_string(chunk);
  out += '}';
  return out;
}

bool NodeList::parseSwapJSON(std::string arg) {
  Fields f;
  if (!parseFields(arg, ",\"index2\":", false, f) || pathToNode(std::string(f.path)) != this) return false;
  return swap(f.index, f.second);
}
