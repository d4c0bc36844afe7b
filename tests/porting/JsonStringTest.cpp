// Bytes as a JSON string's content and back: what would break the string is escaped, bytes that
// are not UTF-8 pass as they are, and every escape a JSON writer may use is read back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "porting/JsonString.h"

TEST(JsonString, ContentEscapesWhatBreaksTheStringAndReadsBackToTheSameBytes) {
  struct Case {
    std::string bytes, content;
  };
  const Case cases[] = {
      {"12\" cab", "12\\\" cab"},
      {"a\\b", "a\\\\b"},
      {"tab\tx\x7f", "tab\\u0009x\\u007f"},
      {"c1 \xc2\x85", "c1 \\u0085"},         // U+0085, a control character of two bytes
      {"caf\xe9 \xc3\xa9", "caf\xe9 \xc3\xa9"},  // a Latin-1 byte stays; so does UTF-8 text
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(jsonStringContent(c.bytes), c.content);
    EXPECT_EQ(fromJsonStringContent(c.content), c.bytes);
    // A JSON parser reads the same text from it, where the bytes are text.
    if (c.bytes.find('\xe9') == std::string::npos) {
      EXPECT_EQ(nlohmann::json::parse("\"" + c.content + "\"").get<std::string>(), c.bytes);
    }
  }
}

TEST(JsonString, EveryEscapeAJsonWriterMayUseIsRead) {
  struct Case {
    std::string content, bytes;
  };
  const Case cases[] = {
      {"\\/\\b\\f\\n\\r\\t", "/\b\f\n\r\t"},
      {"Caf\\u00e9", "Caf\xc3\xa9"},
      {"\\u00E9\\u20ac", "\xc3\xa9\xe2\x82\xac"},
      {"\\ud83c\\udfb8", "\xf0\x9f\x8e\xb8"},  // a surrogate pair: one character
      {"\\q \\u12 \\", "\\q \\u12 \\"},          // backslashes that start no escape stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(fromJsonStringContent(c.content), c.bytes);
  }
}
