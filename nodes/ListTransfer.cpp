#include "nodes/ListTransfer.h"

#include <climits>
#include <zlib.h>

#include "porting/Hex.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

bool ListTransfer::split(std::string_view arg, const std::string_view* keys, size_t keyCount,
                         std::string_view* fields) {
  size_t from = 0;
  for (size_t k = 0; k < keyCount; ++k) {
    size_t found = arg.find(keys[k], from);
    if (found == std::string_view::npos) return false;
    fields[k] = arg.substr(from, found - from);
    from = found + keys[k].size();
  }
  return true;
}

bool ListTransfer::parseNumber(std::string_view text, int& out) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t digits = i;
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (i == digits) return false;
  while (i < text.size() && isBlank(text[i])) ++i;
  if (i != text.size()) return false;
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return false;
  out = static_cast<int>(value);
  return true;
}

void ListTransfer::appendHex(std::string& out, const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  size_t at = out.size();
  out.resize(at + 2 * count);
  char* p = out.data() + at;
  for (size_t i = 0; i < count; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 15];
  }
}

long ListTransfer::hexBytes(std::string_view hex, bool stopAtGz, bool* ended) {
  if (ended != nullptr) *ended = false;
  size_t i = 0;
  for (; i + 1 < hex.size(); i += 2) {
    if (stopAtGz && hex[i] == 'g' && hex[i + 1] == 'z') {
      if (ended != nullptr) *ended = true;
      return static_cast<long>(i / 2);
    }
    if (hexDigitValue(hex[i]) < 0 || hexDigitValue(hex[i + 1]) < 0) return -1;
  }
  if (i != hex.size()) return -1;
  return static_cast<long>(i / 2);
}

void ListTransfer::decodeHex(std::string_view hex, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = hexPairValue(hex.data() + 2 * i);
}

size_t ListTransfer::gzipCompress(const uint8_t* in, size_t size, uint8_t* out, size_t capacity) {
  z_stream stream{};
  // Default level, gzip wrapper with a 32 KB window (15 + 16), memory level 8.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 0;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(capacity);
  int result = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  return result == Z_STREAM_END ? produced : 0;
}

bool ListTransfer::gzipInflate(const uint8_t* in, size_t size, uint8_t* out, size_t capacity,
                               size_t* produced, std::string* error) {
  *produced = 0;
  z_stream stream{};
  // 15 + 32: a zlib or a gzip header is recognised, 32 KB window.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) {
    *error = "no memory";
    return false;
  }
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(capacity);
  int result = inflate(&stream, Z_FINISH);
  bool ok = result == Z_STREAM_END;
  if (ok) {
    *produced = stream.total_out;
  } else if (stream.msg != nullptr) {
    *error = stream.msg;
  } else if (stream.avail_out == 0) {
    *error = "larger than the slot";
  } else {
    *error = "stream cut short";
  }
  inflateEnd(&stream);
  return ok;
}
