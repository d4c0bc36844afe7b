#include "porting/JsonString.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "porting/Utf8Text.h"

namespace {
// Encodes a code point as one to four UTF-8 bytes; for example 0xE9 gives C3 A9 (0xC0|0x03, then
// 0x80|0x29).
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The code of a "\uXXXX" escape starting at `at`, or -1 when there is none.
long escapedCode(std::string_view text, size_t at) {
  // The escape needs its two letters plus four digits, so at least six bytes must remain from
  // `at`.
  if (text.substr(at, 2) != "\\u" || text.size() - at < 6) return -1;
  long code = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (!isxdigit(c)) return -1;
    code = code * 16 + (isdigit(c) ? c - '0' : tolower(c) - 'a' + 10);
  }
  return code;
}
}  // namespace

std::string jsonStringContent(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = utf8SequenceAt(bytes, at);
    // A length of 0 means no valid sequence starts here; one byte is taken so that the loop always
    // advances.
    const std::string_view sequence = bytes.substr(at, length == 0 ? 1 : length);
    at += sequence.size();
    if (sequence == "\"" || sequence == "\\") {
      out += '\\';
      out += sequence;
    } else if (length != 0 && isControlSequence(sequence)) {
      // One byte below 0x20 or 0x7F, or the two bytes of U+0080 to U+009F.
      const unsigned first = static_cast<unsigned char>(sequence[0]);
      const unsigned code =
          length == 1 ? first : ((first & 0x1Fu) << 6) | (static_cast<unsigned char>(sequence[1]) & 0x3Fu);
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04x", code);
      out += escape;
    } else {
      out += sequence;
    }
  }
  return out;
}

std::string fromJsonStringContent(std::string_view text) {
  static constexpr char kLetters[] = "\"\\/bfnrt";
  static constexpr char kBytes[] = "\"\\/\b\f\n\r\t";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    // An ordinary byte, or a backslash that is the last byte, is copied as it is.
    if (c != '\\' || next == '\0') {
      out += c;
      continue;
    }
    if (const char* simple = strchr(kLetters, next)) {
      out += kBytes[simple - kLetters];
      ++at;
      continue;
    }
    long code = escapedCode(text, at);
    if (code < 0) {
      out += c;
      continue;
    }
    // Skips the rest of the six-byte escape; the loop's ++at then steps past its last digit.
    at += 5;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const long low = escapedCode(text, at + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A high and a low escape combine into one character: D83D then DE00 gives 0x10000 +
        // (0x3D<<10) + 0x200 = 0x1F600, and at += 6 passes the second escape.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        at += 6;
      }
    }
    appendUtf8(out, static_cast<unsigned>(code));
  }
  return out;
}
