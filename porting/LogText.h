#pragma once
// Texts from outside printed inside a log line: what clients send (request arguments, paths,
// values, names, panel words), what files hold (model files and the parser's quotes of them, names
// stored in slots), what other processes or the environment hand over (D-Bus messages, device
// paths). Every one goes through this one function: every log line must be the unit's own and
// UTF-8 text, so nothing from outside may end a line, start one, move the cursor, change the
// terminal or make the line unreadable to a UTF-8 reader.
#include <string>
#include <string_view>

// The text with its control characters (U+0000 to U+001F, U+007F, U+0080 to U+009F) shown as
// escapes: "\n", "\r", "\t", and "\xNN" for each other byte, as are bytes that are not well-formed
// UTF-8. Everything else is kept as it is: node paths keep their backslashes, so a logged "\n" may
// also be a backslash and an n that the client sent.
std::string logText(std::string_view text);
