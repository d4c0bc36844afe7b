#pragma once
// Client texts (request arguments, paths, values, names, panel words) printed inside a log line:
// every log line must be the unit's own, so nothing a client sends may end a line, start one, move
// the cursor or change the terminal.
#include <string>
#include <string_view>

// The text with its control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) shown as
// escapes: "\n", "\r", "\t", and "\xNN" for each other byte, as are bytes that are not well-formed
// UTF-8. Everything else is kept as it is: node paths keep their backslashes, so a logged "\n" may
// also be a backslash and an n that the client sent.
std::string logText(std::string_view text);
