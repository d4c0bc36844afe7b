#include "porting/LogText.h"

#include <cstdio>

#include "porting/Utf8Text.h"

namespace {
void appendByteEscape(std::string& out, unsigned char c) {
  char escape[5];
  snprintf(escape, sizeof(escape), "\\x%02x", c);
  out += escape;
}
}  // namespace

std::string logText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8SequenceAt(text, at);
    const std::string_view sequence = text.substr(at, length == 0 ? 1 : length);
    at += sequence.size();
    if (length != 0 && !isControlSequence(sequence)) {
      out += sequence;
      continue;
    }
    if (sequence == "\n") {
      out += "\\n";
    } else if (sequence == "\r") {
      out += "\\r";
    } else if (sequence == "\t") {
      out += "\\t";
    } else {
      for (char c : sequence) appendByteEscape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}
