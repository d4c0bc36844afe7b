// Texts as they stand between the quotes of a JSON line and the characters they stand for: what
// the screens show and the keyboard writes back.
#include <gtest/gtest.h>

#include <string>

#include "porting/JsonText.h"
#include "porting/Utf8Text.h"

// A text whose stored form has a fault is shown exactly as stored, with none of it decoded.
TEST(JsonText, EscapesDecodeToTheirCharactersAndBrokenOnesStayAsWritten) {
  struct Case {
    const char* what;
    std::string text;  // as stored
    std::string shown;
    // This is null when a JSON parser would accept the stored form, otherwise the exact message
    // that jsonEscapeFault returns.
    const char* fault;  // of the stored form
  } cases[] = {
      {"plain", "Stage A", "Stage A", nullptr},
      {"u escape", R"(Caf\u00e9)", "Caf\xc3\xa9", nullptr},
      {"upper-case hex", R"(\u00C9t\u00E9)", "\xc3\x89t\xc3\xa9", nullptr},
      {"UTF-8 as it is", "Caf\xc3\xa9", "Caf\xc3\xa9", nullptr},
      {"quote and backslash", R"(say \"hi\" a\\b)", R"(say "hi" a\b)", nullptr},
      {"one-letter escapes", R"(\/\b\f\n\r\t)", "/\b\f\n\r\t", nullptr},
      {"three-byte", R"(\u20ac)", "\xe2\x82\xac", nullptr},
      {"surrogate pair", R"(\ud83c\udfb8!)", "\xf0\x9f\x8e\xb8!", nullptr},
      {"NUL", R"(a\u0000b)", std::string("a\0b", 3), nullptr},
      // What a JSON parser refuses is shown as written.
      {"raw quote", R"(say "hi")", R"(say "hi")", "holds a double quote"},
      {"lone backslash", R"(ab\)", R"(ab\)", "holds a broken escape"},
      {"unknown escape", R"(a\qb)", R"(a\qb)", "holds a broken escape"},
      {"cut u escape", R"(x\u00e)", R"(x\u00e)", "holds a broken escape"},
      {"not hex", R"(x\u00g9)", R"(x\u00g9)", "holds a broken escape"},
      {"half a pair", R"(\ud83c!)", R"(\ud83c!)", "holds half a surrogate pair"},
      {"low half first", R"(\udfb8\ud83c)", R"(\udfb8\ud83c)", "holds half a surrogate pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jsonTextDecoded(c.text), c.shown);
    // A null pointer is compared as a pointer; a message is compared as text by EXPECT_STREQ.
    if (c.fault == nullptr)
      EXPECT_EQ(jsonEscapeFault(c.text), nullptr);
    else
      EXPECT_STREQ(jsonEscapeFault(c.text), c.fault);
  }
}

TEST(JsonText, EncodedTextsPassTheTextCheckAndDecodeBackWhole) {
  struct Case {
    const char* what;
    std::string shown;
    std::string text;
  } cases[] = {
      {"plain", "Stage A", "Stage A"},
      {"UTF-8 kept", "Caf\xc3\xa9 \xf0\x9f\x8e\xb8", "Caf\xc3\xa9 \xf0\x9f\x8e\xb8"},
      {"quote and backslash", R"(say "hi" a\b)", R"(say \"hi\" a\\b)"},
      {"a lone backslash", R"(ab\)", R"(ab\\)"},
      {"what looks like an escape", R"(x\u00e)", R"(x\\u00e)"},
      {"controls", std::string("\n\t\b\f\r\x01\x1f\x7f\0", 9), R"(\n\t\b\f\r\u0001\u001f\u007f\u0000)"},
      {"C1 controls", "a\xc2\x80\xc2\x9f\xc2\xa0", "a\\u0080\\u009f\xc2\xa0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each encoded text must be valid UTF-8, hold no broken escape, and decode back to the exact
    // input, NUL included.
    const std::string text = jsonTextEncoded(c.shown);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(utf8TextFault(text), nullptr);
    EXPECT_EQ(jsonEscapeFault(text), nullptr);
    EXPECT_EQ(jsonTextDecoded(text), c.shown);
  }
}
