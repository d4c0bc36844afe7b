#pragma once
// Small text and number helpers used across the unit.
#include <string>
#include <string_view>

// Parses a decimal int ('-' allowed) that is directly followed by `end`; returns the number of
// characters before `end` and stores the value, or returns 0 when the text does not match or the
// number does not fit an int.
int tryParseInt(std::string_view text, int& out, char end);

// Every occurrence of `from` replaced by `to`, left to right, never rescanning inserted text.
// An empty `from` leaves the text unchanged.
std::string ReplaceString(std::string text, const std::string& from, const std::string& to);

// Number of occurrences of `c` in `text`.
int count(std::string_view text, char c);

// The text made safe inside a single-quoted shell argument (each ' becomes '\'').
std::string escape_sh(std::string_view text);

// True when the value is finite.
bool valid_float(float value);
