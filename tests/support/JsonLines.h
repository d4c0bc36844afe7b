#pragma once
// Node lines as a client's JSON parser meets them.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "porting/Utf8Text.h"
#include "tests/support/ReplyLines.h"

// Every line is UTF-8 text, and what follows its path is a JSON object (a failure of the test
// when not); the objects by path.
inline std::map<std::string, nlohmann::json> parsedLines(const std::string& reply) {
  std::map<std::string, nlohmann::json> objects;
  for (const std::string& line : splitLines(reply)) {
    if (line.empty()) continue;
    SCOPED_TRACE(line.substr(0, 200));
    EXPECT_TRUE(isValidUtf8(line));
    const size_t object = line.find(":{");
    if (object == std::string::npos) {
      ADD_FAILURE() << "not a node line";
      continue;
    }
    nlohmann::json parsed = nlohmann::json::parse(line.substr(object + 1), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded());
    objects[line.substr(0, object)] = parsed;
  }
  return objects;
}
