#include "porting/Serialization.h"

#include <cstring>

namespace {
constexpr uint32_t kHeader = 8;
constexpr uint32_t kNameArea = 24;
constexpr size_t kMaxName = kNameArea - 1;

uint32_t roundUp4(uint32_t n) { return (n + 3u) & ~3u; }

uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void writeU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Writes one record at `start` and fills the descriptor.
void writeRecord(uint8_t* start, const char* name, const void* data, int size, uint32_t type,
                 SERIALIZATION_DATA* d) {
  size_t nameLength = strnlen(name, kMaxName);
  // Padding counts from the record start, so the layout does not depend on where the buffer lies.
  uint32_t nameArea = roundUp4(static_cast<uint32_t>(nameLength) + 1);
  uint32_t dataSize = size > 0 ? static_cast<uint32_t>(size) : 0;
  memset(start + kHeader, 0, nameArea);
  memcpy(start + kHeader, name, nameLength);
  uint8_t* payload = start + kHeader + nameArea;
  if (dataSize > 0) memcpy(payload, data, dataSize);
  uint32_t length = kHeader + nameArea + dataSize;
  writeU32(start, length);
  writeU32(start + 4, type);

  d->start = start;
  d->data = payload;
  d->next = start + roundUp4(length);
  d->name = reinterpret_cast<const char*>(start + kHeader);
  d->type = type;
  d->length = length;
  d->size = static_cast<int32_t>(dataSize);
}

// Reads the record at `start`; `limit` bounds its length (0 = unbounded).
int readRecord(uint8_t* start, uint32_t limit, SERIALIZATION_DATA* d) {
  if (start == nullptr || d == nullptr) return 0;
  uint32_t length = readU32(start);
  if (length < kHeader + 4) return 0;
  if (limit != 0 && length > limit) return 0;
  const char* name = reinterpret_cast<const char*>(start + kHeader);
  size_t nameLength = strnlen(name, kNameArea);
  if (nameLength > kMaxName) return 0;
  uint32_t dataOffset = kHeader + roundUp4(static_cast<uint32_t>(nameLength) + 1);
  if (length < dataOffset) return 0;
  d->start = start;
  d->data = start + dataOffset;
  d->next = start + roundUp4(length);
  d->name = name;
  d->type = readU32(start + 4);
  d->length = length;
  d->size = static_cast<int32_t>(length - dataOffset);
  return 1;
}

int scramble(SERIALIZATION_DATA* d, const uint8_t* key) {
  uint8_t c = 0;
  for (int32_t i = 0; i < d->size; ++i) {
    d->data[i] ^= static_cast<uint8_t>(c + key[i % 32]);
    c = static_cast<uint8_t>(c - 17);
  }
  return 1;
}
}  // namespace

int serialize(void* buffer, const char* name, const void* data, int size, uint32_t type,
              SERIALIZATION_DATA* descriptor) {
  writeRecord(static_cast<uint8_t*>(buffer), name, data, size, type, descriptor);
  descriptor->parent = nullptr;
  return 1;
}

int serialize_internal(SERIALIZATION_DATA* parent, const char* name, const void* data, int size,
                       uint32_t type, SERIALIZATION_DATA* descriptor) {
  writeRecord(parent->next, name, data, size, type, descriptor);
  descriptor->parent = parent;
  uint8_t* end = descriptor->next;
  for (SERIALIZATION_DATA* p = parent; p != nullptr; p = p->parent) {
    // Each ancestor now ends where the new record ends.
    p->next = end;
    p->length = static_cast<uint32_t>(end - p->start);
    p->size = static_cast<int32_t>(end - p->data);
    writeU32(p->start, p->length);
  }
  return 1;
}

int serialize_encrypt(SERIALIZATION_DATA* descriptor, const uint8_t* key) { return scramble(descriptor, key); }

int serialize_decrypt(SERIALIZATION_DATA* descriptor, const uint8_t* key) { return scramble(descriptor, key); }

int deserialize(void* buffer, SERIALIZATION_DATA* descriptor) {
  if (readRecord(static_cast<uint8_t*>(buffer), 0, descriptor) == 0) return 0;
  descriptor->parent = nullptr;
  return 1;
}

int deserialize_internal(SERIALIZATION_DATA* parent, SERIALIZATION_DATA* descriptor) {
  if (parent == nullptr || parent->size < static_cast<int32_t>(kHeader + 4)) return 0;
  if (readRecord(parent->data, static_cast<uint32_t>(parent->size), descriptor) == 0) return 0;
  descriptor->parent = parent;
  return 1;
}

int deserialize_next(SERIALIZATION_DATA* descriptor) {
  SERIALIZATION_DATA* parent = descriptor->parent;
  uint8_t* next = descriptor->next;
  if (parent == nullptr) return deserialize(next, descriptor);
  uint8_t* end = parent->data + parent->size;
  if (next + kHeader + 4 > end) return 0;
  if (readRecord(next, static_cast<uint32_t>(end - next), descriptor) == 0) return 0;
  descriptor->parent = parent;
  return 1;
}

bool serialization_check(const SERIALIZATION_DATA* descriptor, const char* name, uint32_t type) {
  if (descriptor == nullptr || name == nullptr || descriptor->name == nullptr) return false;
  return strncmp(descriptor->name, name, kNameArea) == 0 && descriptor->type == type;
}
