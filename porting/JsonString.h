#pragma once
// Bytes as the content of a JSON string (between its quotes) and back, for texts that must stand in
// a node line a client parses yet name something by its exact bytes.
#include <string>
#include <string_view>

// Double quotes and backslashes escaped, control characters as \u escapes; every other byte as it
// is, bytes that are not UTF-8 included (JSON has no form for them).
std::string jsonStringContent(std::string_view bytes);

// The bytes a JSON string's content stands for: each escape resolved (a \u escape to its UTF-8
// bytes, a surrogate pair to one character); a backslash that starts no escape stays as it is.
std::string fromJsonStringContent(std::string_view text);
