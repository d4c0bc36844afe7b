#pragma once
// Packer of named, 4-byte-aligned records that can nest, with an optional keyed scrambling.
// Layout of a record: u32 length (header + name area + data), u32 type, the name (at most 23
// characters, zero-terminated, zero-padded to a multiple of 4 from the record start), the data.
#include <cstdint>

struct SERIALIZATION_DATA {
  uint8_t* start = nullptr;
  uint8_t* data = nullptr;
  uint8_t* next = nullptr;
  const char* name = nullptr;
  SERIALIZATION_DATA* parent = nullptr;
  uint32_t type = 0;
  uint32_t length = 0;
  int32_t size = 0;
};

int serialize(void* buffer, const char* name, const void* data, int size, uint32_t type,
              SERIALIZATION_DATA* descriptor);
int serialize_internal(SERIALIZATION_DATA* parent, const char* name, const void* data, int size,
                       uint32_t type, SERIALIZATION_DATA* descriptor);
int serialize_encrypt(SERIALIZATION_DATA* descriptor, const uint8_t* key);
int serialize_decrypt(SERIALIZATION_DATA* descriptor, const uint8_t* key);
int deserialize(void* buffer, SERIALIZATION_DATA* descriptor);
int deserialize_internal(SERIALIZATION_DATA* parent, SERIALIZATION_DATA* descriptor);
int deserialize_next(SERIALIZATION_DATA* descriptor);
bool serialization_check(const SERIALIZATION_DATA* descriptor, const char* name, uint32_t type);
