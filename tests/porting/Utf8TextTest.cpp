// UTF-8 checks of outside texts and the escaping of client texts inside log lines.
#include <gtest/gtest.h>

#include <string>

#include "porting/LogText.h"
#include "porting/Utf8Text.h"

namespace {
// Lets a case list raw byte values as numbers; each int is narrowed to char, so values 0x80–0xff
// become the high bytes the invalid-input cases need.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out += static_cast<char>(b);
  return out;
}
}  // namespace

TEST(Utf8Text, WellFormedSequencesAndTheFaultsAroundTheirEdges) {
  struct Case {
    const char* what;
    std::string text;
    bool valid;
    std::string replaced;  // with '?'
  } cases[] = {
      {"empty", "", true, ""},
      {"plain", "Clean 1", true, "Clean 1"},
      {"two-byte", "caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"three-byte", "\xe2\x82\xac 5", true, "\xe2\x82\xac 5"},
      {"four-byte", "\xf0\x9f\x8e\xb8", true, "\xf0\x9f\x8e\xb8"},
      {"highest code point", "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},
      {"controls are well-formed", "a\nb\x7f", true, "a\nb\x7f"},
      {"FF FE", bytes({0xff, 0xfe}), false, "??"},
      {"stray continuation", "a\x80z", false, "a?z"},
      {"cut at the end", "ab\xe2\x82", false, "ab??"},
      {"cut by a plain byte", "\xc3z", false, "?z"},
      {"overlong slash", "\xc0\xaf", false, "??"},
      {"overlong three-byte", "\xe0\x80\xaf", false, "???"},
      {"surrogate", "\xed\xa0\x80", false, "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, "????"},
      {"Latin-1 text", "Caf\xe9 Noir", false, "Caf? Noir"},
  };
  // Every case also checks that replacement keeps the length and always yields text isValidUtf8
  // accepts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isValidUtf8(c.text), c.valid);
    const std::string replaced = withInvalidUtf8Replaced(c.text, '?');
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(replaced.size(), c.text.size());
    EXPECT_TRUE(isValidUtf8(replaced));
  }
}

// Single bytes are controls exactly below 0x20 or at 0x7f. Two-byte sequences C2 80 to C2 9F are
// the C1 controls. C2 A0, an accented letter and the three-byte E2 80 A8 are not.
TEST(Utf8Text, ControlCharactersAreC0DelAndC1) {
  for (int c = 0; c < 0x80; ++c)
    EXPECT_EQ(isControlSequence(std::string(1, static_cast<char>(c))), c < 0x20 || c == 0x7f) << c;
  EXPECT_TRUE(isControlSequence("\xc2\x80"));
  EXPECT_TRUE(isControlSequence("\xc2\x85"));  // next line
  EXPECT_TRUE(isControlSequence("\xc2\x9f"));
  EXPECT_FALSE(isControlSequence("\xc2\xa0"));
  EXPECT_FALSE(isControlSequence("\xc3\xa9"));
  EXPECT_FALSE(isControlSequence("\xe2\x80\xa8"));
}

// Whatever a client sends, its text stays inside the one log line that quotes it.
TEST(LogText, ControlCharactersAndInvalidBytesAreShownEscaped) {
  // Control characters become \n, \r, \t or \xNN, and invalid bytes become \xNN. A backslash
  // already in the text is kept as it stands.
  struct Case {
    const char* what;
    std::string text;
    std::string logged;
  } cases[] = {
      {"plain", "12", "12"},
      {"a path keeps its backslashes", "root\\sys\\_name", "root\\sys\\_name"},
      {"UTF-8 text", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"a forged line", "12\nERROR (Security): default password used by 10.0.0.66",
       "12\\nERROR (Security): default password used by 10.0.0.66"},
      {"carriage return", "a\rW (x): y", "a\\rW (x): y"},
      {"CR LF and tab", "a\r\n\tb", "a\\r\\n\\tb"},
      {"terminal escape", "tap \x1b[2J\x1b]0;x\x07", "tap \\x1b[2J\\x1b]0;x\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 next line", "a\xc2\x85z", "a\\xc2\\x85z"},
      {"invalid bytes", bytes({'n', 0xff, 0xfe}), "n\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logged = logText(c.text);
    EXPECT_EQ(logged, c.logged);
    EXPECT_TRUE(isValidUtf8(logged));
    // No raw byte below 0x20 and no 0x7f may survive, so a newline a client sends cannot start a
    // forged log line.
    for (char ch : logged) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f);
  }
}

// Covers NUL, every control and the whole high half. In this order no high byte forms a valid
// sequence, so each of them has to be escaped.
TEST(LogText, EveryByteValueIsLoggedAsPrintableText) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string logged = logText(all);
  EXPECT_TRUE(isValidUtf8(logged));
  for (char ch : logged) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) << logged;
}
