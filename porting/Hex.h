#pragma once
// Strict hexadecimal helpers for untrusted text: a pair is exactly two hex digits.
#include <cstdint>
#include <string_view>

// Value of one hex digit, or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when the text has an even length and only hex digits.
inline bool isHexPairs(std::string_view text) {
  if (text.size() % 2 != 0) return false;
  for (char c : text)
    if (hexDigitValue(c) < 0) return false;
  return true;
}

// The byte of the pair at `p` (both digits already checked).
inline uint8_t hexPairValue(const char* p) {
  return static_cast<uint8_t>(hexDigitValue(p[0]) * 16 + hexDigitValue(p[1]));
}
