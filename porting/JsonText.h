#pragma once
// The texts of text items stand between the quotes of JSON lines as they are written, escapes
// and all: `Caf\u00e9` stands for "Café" and `say \"hi\"` for `say "hi"`. The screens and the
// panel's keyboard work on the characters a text stands for; these two turn one form into the
// other, so that every screen shows, and every keyboard edit writes back, the same text a
// client reads.
#include <string>
#include <string_view>

// Why `text` cannot stand between the quotes of a JSON line as it is, nullptr when it can, as far
// as quotes and backslashes go: "holds a double quote" (one not escaped), "holds a broken escape"
// (a backslash that starts no JSON escape) or "holds half a surrogate pair" (which JSON parsers
// refuse). UTF-8 and control characters are utf8TextFault's to judge.
const char* jsonEscapeFault(std::string_view text);

// The characters `text` stands for: each JSON escape replaced by its character (a surrogate pair
// by its one character), every other byte kept as it is. A backslash that starts no valid escape,
// or half a surrogate pair, is kept as written.
std::string jsonTextDecoded(std::string_view text);

// `text` as it may stand between the quotes of a JSON line: a double quote and a backslash
// escaped, and every control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) as an escape.
// Every other byte is kept, so jsonTextDecoded(jsonTextEncoded(t)) == t.
std::string jsonTextEncoded(std::string_view text);
