#pragma once
// Pieces of protocol text that tests take apart.
#include <string>

// The token of a reply that starts with "token ", 16 uppercase hexadecimal digits and " y" or
// " n" (the verdict) and CR LF; empty when the reply does not start so.
inline std::string tokenOf(const std::string& reply, char verdict) {
  if (reply.size() < 26 || reply.compare(0, 6, "token ") != 0) return "";
  for (size_t i = 6; i < 22; ++i) {
    char c = reply[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return "";
  }
  if (reply[22] != ' ' || reply[23] != verdict || reply.compare(24, 2, "\r\n") != 0) return "";
  return reply.substr(6, 16);
}

// The path of a node line (before its ":{").
inline std::string pathOf(const std::string& line) { return line.substr(0, line.find(":{")); }

// A node line: a path of keys from "root" joined by backslashes, ":{", `start`, and "}" at the end.
inline bool isNodeLine(const std::string& line, const std::string& start) {
  size_t open = line.find(":{");
  if (open == std::string::npos || line.compare(0, 4, "root") != 0 || line.back() != '}') return false;
  if (line.compare(open + 2, start.size(), start) != 0) return false;
  const std::string path = line.substr(0, open);
  return path.find("\\\\") == std::string::npos && path.back() != '\\' && path.find(':') == std::string::npos;
}
