#pragma once
// Directories the unit writes into that a PC may not have yet (its home, the display's frames):
// made on first use, as the board's image has them from the start.
#include <string>

// Makes `dir` with any missing parents. Returns "" when `dir` is a directory afterwards, else why
// it is not; `*created` tells whether it was made by this call.
std::string makeDirectory(const std::string& dir, bool* created);
