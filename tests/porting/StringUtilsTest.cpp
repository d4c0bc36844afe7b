/*
 * Table checks for tryParseInt, which returns the number of characters before the required end
 * character and writes the value only on success. The same file covers ReplaceString, count,
 * escape_sh for single-quoted shell text, and valid_float, which accepts only finite values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "porting/StringUtils.h"

// The result counts the sign as well as the digits, so "-2147483648," gives 11. Overflow, a wrong
// or missing end character, a stray character and a bare sign all give 0.
TEST(StringUtils, TryParseIntTable) {
  struct Case {
    const char* text;
    char end;
    int result;
    int value;
  } cases[] = {
      {"12,", ',', 2, 12},          {"-5:", ':', 2, -5},
      {"7x", 'x', 1, 7},            {"x", 'x', 0, 0},
      {"12345678901,", ',', 0, 0},  {"2147483647,", ',', 10, 2147483647},
      {"-2147483648,", ',', 11, -2147483647 - 1},
      {"2147483648,", ',', 0, 0},   {"-,", ',', 0, 0},
      {"12;", ',', 0, 0},           {"12", ',', 0, 0},
      {"", ',', 0, 0},              {"1a2,", ',', 0, 0},
      {"42", '\0', 2, 42},
  };
  for (const auto& c : cases) {
    int out = -999;
    EXPECT_EQ(tryParseInt(c.text, out, c.end), c.result) << c.text;
    // On failure, out keeps its -999 sentinel.
    EXPECT_EQ(out, c.result != 0 ? c.value : -999) << c.text;
  }
}

TEST(StringUtils, ReplaceString) {
  // Inserted text is not scanned again, so "aaa" becomes six a's; an empty pattern changes
  // nothing.
  EXPECT_EQ(ReplaceString("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceString("one two one", "one", "1"), "1 two 1");
  EXPECT_EQ(ReplaceString("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceString("abc", "zz", "x"), "abc");
  EXPECT_EQ(ReplaceString("", "a", "b"), "");
}

TEST(StringUtils, CountEscapeAndValidFloat) {
  EXPECT_EQ(count("a\\b\\c", '\\'), 2);
  EXPECT_EQ(count("", 'x'), 0);
  // Each quote becomes a closing quote, an escaped quote and a reopening quote.
  EXPECT_EQ(escape_sh("it's"), "it'\\''s");
  EXPECT_EQ(escape_sh("''"), "'\\'''\\''");
  EXPECT_TRUE(valid_float(0.0f));
  EXPECT_TRUE(valid_float(-3.4e38f));
  EXPECT_FALSE(valid_float(std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(valid_float(-std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(valid_float(std::nanf("")));
}
