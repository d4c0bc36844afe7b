#pragma once
// A reply's lines: the protocol ends lines with CR LF, and the text after the last one is a line too.
#include <string>
#include <vector>

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  out.push_back(text.substr(start));
  return out;
}
