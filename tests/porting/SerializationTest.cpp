/*
 * Checks a nested record format. Each record holds a 32-bit length, eight header bytes in all, a
 * zero-terminated name area of at most 24 bytes, and its data. serialize starts a top record and
 * serialize_internal appends inner records to it; deserialize, deserialize_internal and
 * deserialize_next walk the same buffer back, and each length is checked against the header and
 * against its container. Scrambling is applied to a record's data with a 32-byte key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "porting/Serialization.h"

namespace {
// Reads through memcpy, because the buffer may start at an unaligned address.
uint32_t u32At(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
}  // namespace

TEST(Serialization, NestedRecordsRoundTrip) {
  alignas(4) uint8_t buffer[512] = {};
  SERIALIZATION_DATA top, a, b;
  ASSERT_EQ(serialize(buffer, "preset", nullptr, 0, 1, &top), 1);
  ASSERT_EQ(serialize_internal(&top, "gain", "\x01\x02\x03", 3, 2, &a), 1);
  ASSERT_EQ(serialize_internal(&top, "a_longer_record_name", "abcdefgh", 8, 3, &b), 1);

  SERIALIZATION_DATA r, c;
  ASSERT_EQ(deserialize(buffer, &r), 1);
  EXPECT_TRUE(serialization_check(&r, "preset", 1));
  // The container's size spans from its data start to the end of the last inner record, b.next.
  EXPECT_EQ(r.size, static_cast<int32_t>(b.next - top.data));
  ASSERT_EQ(deserialize_internal(&r, &c), 1);
  EXPECT_TRUE(serialization_check(&c, "gain", 2));
  ASSERT_EQ(c.size, 3);
  EXPECT_EQ(memcmp(c.data, "\x01\x02\x03", 3), 0);
  ASSERT_EQ(deserialize_next(&c), 1);
  EXPECT_TRUE(serialization_check(&c, "a_longer_record_name", 3));
  EXPECT_EQ(memcmp(c.data, "abcdefgh", 8), 0);
  // After the last inner record, next returns 0. The check compares the name and the number, and
  // here the number 4 differs from the stored 3.
  EXPECT_EQ(deserialize_next(&c), 0) << "end of the container";
  EXPECT_FALSE(serialization_check(&c, "a_longer_record_name", 4));
}

TEST(Serialization, NameLimitsAndMalformedRecords) {
  alignas(4) uint8_t buffer[128] = {};
  SERIALIZATION_DATA d;
  const char* name23 = "abcdefghijklmnopqrstuvw";
  serialize(buffer, name23, "x", 1, 7, &d);
  // 8 header bytes, a 24-byte name area (23 characters and the zero) and 1 data byte make 33.
  EXPECT_EQ(u32At(buffer), 8u + 24u + 1u);
  SERIALIZATION_DATA r;
  EXPECT_EQ(deserialize(buffer, &r), 1);
  EXPECT_TRUE(serialization_check(&r, name23, 7));

  // A longer name is cut to 23 characters.
  serialize(buffer, "abcdefghijklmnopqrstuvwxyz", nullptr, 0, 7, &d);
  ASSERT_EQ(deserialize(buffer, &r), 1);
  EXPECT_STREQ(r.name, name23);

  // No terminating zero within the name area.
  memset(buffer + 8, 'n', 24);
  // Twenty-four 'n' bytes leave no terminator in the name area.
  EXPECT_EQ(deserialize(buffer, &r), 0);

  // A length shorter than the header and name area.
  serialize(buffer, "abcdefgh", nullptr, 0, 1, &d);  // data offset 8 + 12 = 20
  uint32_t shortLength = 16;
  memcpy(buffer, &shortLength, 4);
  EXPECT_EQ(deserialize(buffer, &r), 0);
  uint32_t tiny = 11;
  memcpy(buffer, &tiny, 4);
  // 16 falls short of the data offset 20, and 11 falls short even of the header; a null buffer is
  // refused as well.
  EXPECT_EQ(deserialize(buffer, &r), 0);
  EXPECT_EQ(deserialize(nullptr, &r), 0);
}

TEST(Serialization, InnerRecordLongerThanItsContainerIsRefused) {
  alignas(4) uint8_t buffer[256] = {};
  SERIALIZATION_DATA top, inner;
  serialize(buffer, "c", nullptr, 0, 1, &top);
  serialize_internal(&top, "i", "abcd", 4, 2, &inner);
  uint32_t huge = 200;
  // The inner length 200 runs past the end of its container.
  memcpy(inner.start, &huge, 4);
  SERIALIZATION_DATA r, c;
  ASSERT_EQ(deserialize(buffer, &r), 1);
  EXPECT_EQ(deserialize_internal(&r, &c), 0);
}

TEST(Serialization, LayoutDoesNotDependOnTheBufferAddress) {
  alignas(4) uint8_t aligned[64] = {};
  alignas(4) uint8_t shifted[68] = {};
  SERIALIZATION_DATA a, b;
  serialize(aligned, "abc", "data", 4, 9, &a);
  serialize(shifted + 1, "abc", "data", 4, 9, &b);
  EXPECT_EQ(a.length, b.length);
  // The bytes are identical at offset 1, so no padding depends on the buffer's address.
  EXPECT_EQ(memcmp(aligned, shifted + 1, a.length), 0);
  SERIALIZATION_DATA r;
  ASSERT_EQ(deserialize(shifted + 1, &r), 1);
  EXPECT_EQ(memcmp(r.data, "data", 4), 0);
}

TEST(Serialization, ScramblingIsItsOwnInverse) {
  alignas(4) uint8_t buffer[128] = {};
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 5);
  std::vector<uint8_t> payload(70);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  SERIALIZATION_DATA d;
  serialize(buffer, "secret", payload.data(), static_cast<int>(payload.size()), 1, &d);
  serialize_encrypt(&d, key);
  EXPECT_NE(memcmp(d.data, payload.data(), payload.size()), 0);
  // The first byte is XORed with key[0] (c starts at 0); the second with key[1] - 17.
  EXPECT_EQ(d.data[0], static_cast<uint8_t>(payload[0] ^ key[0]));
  EXPECT_EQ(d.data[1], static_cast<uint8_t>(payload[1] ^ static_cast<uint8_t>(key[1] - 17)));
  // Decrypting with the same key restores every payload byte.
  serialize_decrypt(&d, key);
  EXPECT_EQ(memcmp(d.data, payload.data(), payload.size()), 0);
}
