/*
 * Validates UTF-8 one sequence at a time. utf8SequenceAt gives the length of the well-formed
 * sequence at an offset, or 0, and the other functions walk the text with it. They use it to test
 * validity, to report invalid bytes or control characters, or to replace each byte that starts no
 * valid sequence.
 */
#include "porting/Utf8Text.h"

namespace {
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t utf8SequenceAt(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  // The range the second byte must fall in: it rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // Leads 0xC0 and 0xC1 could only give overlong ASCII, and leads from 0xF5 up would pass
  // U+10FFFF, so both fall to the final else.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 9F BF would be U+07FF in three bytes (overlong), hence A0 as the floor; ED A0 to ED BF
    // would encode surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, not as partial.
  if (text.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (!continuation(byte(i))) return 0;
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceAt(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

bool isControlSequence(std::string_view sequence) {
  if (sequence.size() == 1) {
    const auto c = static_cast<unsigned char>(sequence[0]);
    return c < 0x20 || c == 0x7F;
  }
  // U+0080 to U+009F are C2 80 to C2 9F.
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

const char* utf8TextFault(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceAt(text, at);
    if (length == 0) return "not UTF-8 text";
    if (isControlSequence(text.substr(at, length))) return "holds a control character";
    at += length;
  }
  return nullptr;
}

std::string withInvalidUtf8Replaced(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceAt(text, at);
    if (length == 0) {
      out += replacement;
      // Only one byte is replaced before rescanning, so a truncated E2 82 followed by 'A' becomes
      // two replacements and then 'A'.
      ++at;
      continue;
    }
    out.append(text.substr(at, length));
    at += length;
  }
  return out;
}
