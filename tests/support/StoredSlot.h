#pragma once
// A slot's stored file as the unit writes it (a 128-byte name area, then the data block), for
// tests that lay out a home written elsewhere or before a rule changed.
#include <cstddef>
#include <string>

inline std::string storedBlock(const std::string& name, size_t dataBytes, const std::string& data = "") {
  std::string out = name;
  out.resize(128, '\0');
  std::string rest = data;
  rest.resize(dataBytes, '\0');
  return out + rest;
}
