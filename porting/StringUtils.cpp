/*
 * Small standalone text helpers with no shared state: a decimal int parser that insists on a given
 * character right after the digits, a replace-all that never rescans what it inserted, a character
 * counter, an escaper for single-quoted shell arguments and a finiteness test for floats.
 */
#include "porting/StringUtils.h"

#include <cmath>
#include <cstdint>

int tryParseInt(std::string_view text, int& out, char end) {
  if (text.empty()) return 0;
  if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return 0;
  size_t pos = 1;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  // A C string's terminator counts as the end character '\0'.
  char after = pos < text.size() ? text[pos] : '\0';
  if (after != end) return 0;

  bool negative = text[0] == '-';
  size_t first = negative ? 1 : 0;
  if (first == pos) return 0;  // a lone '-'
  int64_t value = 0;
  for (size_t i = first; i < pos; ++i) {
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the int64 from overflowing on long digit runs, while still
    // letting 2147483648 through so that "-2147483648" fits once negated.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  out = static_cast<int>(value);
  return static_cast<int>(pos);
}

std::string ReplaceString(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text means a `to` that contains `from` (say "a" to "aa") cannot
    // loop forever.
    pos += to.size();
  }
  return text;
}

int count(std::string_view text, char c) {
  int n = 0;
  for (char ch : text)
    if (ch == c) ++n;
  return n;
}

std::string escape_sh(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out;
}

bool valid_float(float value) { return std::isfinite(value); }
