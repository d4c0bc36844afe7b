#pragma once
// The pieces of the chunked slot transfers: taking a request argument apart, hexadecimal chunk
// text, and gzip images that never grow past the room they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class ListTransfer {
 public:
  // Finds each key after the previous one (the first key from the start) and fills fields[0] with
  // the text before the first key and fields[k] with the text between key k-1 and key k. The last
  // key closes the argument. False when a key is missing.
  static bool split(std::string_view arg, const std::string_view* keys, size_t keyCount,
                    std::string_view* fields);
  // A decimal integer in the int range, with leading blanks and a sign allowed and blanks after it;
  // false for anything else.
  static bool parseNumber(std::string_view text, int& out);

  // Appends two lower-case hex digits per byte.
  static void appendHex(std::string& out, const uint8_t* bytes, size_t count);
  // Bytes held by the hex text: every pair must be two hex digits. With stopAtGz the pair "gz" ends
  // the data (whatever follows it is padding) and *ended tells whether it was met. -1 when a pair is
  // anything else, or the text ends within a pair.
  static long hexBytes(std::string_view hex, bool stopAtGz, bool* ended);
  // Decodes `count` pairs already checked by hexBytes.
  static void decodeHex(std::string_view hex, size_t count, uint8_t* out);

  // One gzip stream of `size` bytes into `out`; the compressed size, or 0 when it would not fit in
  // `capacity` (nothing past `capacity` is written).
  static size_t gzipCompress(const uint8_t* in, size_t size, uint8_t* out, size_t capacity);
  // Inflates a zlib or gzip stream into `out`; true only when the stream ends cleanly within
  // `capacity` bytes (*produced = their count). On false, *error names the cause.
  static bool gzipInflate(const uint8_t* in, size_t size, uint8_t* out, size_t capacity,
                          size_t* produced, std::string* error);
};
