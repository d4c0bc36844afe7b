#include "porting/JsonText.h"

#include <cstdio>

namespace {

// The code of the "\uXXXX" escape starting at `at`, or -1 when there is none.
int escapedCode(std::string_view text, size_t at) {
  // at > size is tested first so that the subtraction cannot wrap; six bytes are needed from `at`.
  if (at > text.size() || text.size() - at < 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int code = 0;
  for (size_t k = at + 2; k < at + 6; ++k) {
    const char c = text[k];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

bool highSurrogate(int code) { return code >= 0xD800 && code <= 0xDBFF; }
bool lowSurrogate(int code) { return code >= 0xDC00 && code <= 0xDFFF; }

// Encodes one code point as UTF-8; for example 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// The character a one-letter escape stands for, or 0 when the letter starts none.
char escapedChar(char letter) {
  switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

}  // namespace

const char* jsonEscapeFault(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') return "holds a double quote";
    if (text[i] != '\\') continue;
    if (i + 1 < text.size() && escapedChar(text[i + 1]) != 0) {
      ++i;
      continue;
    }
    const int code = escapedCode(text, i);
    if (code < 0) return "holds a broken escape";
    if (lowSurrogate(code)) return "holds half a surrogate pair";
    if (highSurrogate(code)) {
      // A high surrogate passes only with a low one 6 bytes on; the extra 6, the 5 below and the
      // loop's 1 then skip both escapes.
      if (!lowSurrogate(escapedCode(text, i + 6))) return "holds half a surrogate pair";
      i += 6;
    }
    i += 5;
  }
  return nullptr;
}

std::string jsonTextDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A backslash that is the last byte starts nothing and is copied.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    if (const char c = escapedChar(text[i + 1])) {
      out += c;
      i += 2;
      continue;
    }
    const int code = escapedCode(text, i);
    // A broken escape or a lone low surrogate keeps its backslash; the bytes after it are copied
    // one by one on later passes.
    if (code < 0 || lowSurrogate(code)) {
      out += text[i++];
      continue;
    }
    if (!highSurrogate(code)) {
      appendUtf8(out, unsigned(code));
      i += 6;
      continue;
    }
    const int low = escapedCode(text, i + 6);
    if (!lowSurrogate(low)) {
      out += text[i++];
      continue;
    }
    // A pair becomes one character: D834 DD1E gives 0x10000 + (0x34<<10) + 0x11E = 0x1D11E, and
    // the two escapes take 12 bytes.
    appendUtf8(out, 0x10000u + ((unsigned(code) - 0xD800u) << 10) + (unsigned(low) - 0xDC00u));
    i += 12;
  }
  return out;
}

std::string jsonTextEncoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // 0x100 lies outside every byte value, so it can mark "no control" in the switch.
    unsigned control = 0x100;  // none
    if (c < 0x20 || c == 0x7F) {
      control = c;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      control = static_cast<unsigned char>(text[++i]);
    }
    switch (control) {
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0x100: break;
      default: {
        char escape[8];
        snprintf(escape, sizeof escape, "\\u%04x", control);
        out += escape;
        continue;
      }
    }
    // Quote and backslash get a backslash. A C2 lead not followed by a control byte falls through
    // to here and is copied alone.
    if (c == '"' || c == '\\') out += '\\';
    out += char(c);
  }
  return out;
}
