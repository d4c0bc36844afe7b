#pragma once
// UTF-8 checks for texts that come from outside (remote clients, stored files): names that go
// unescaped into node lines must be text every client's JSON parser takes.
#include <cstddef>
#include <string>
#include <string_view>

// Bytes of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or 0 when the bytes there
// are not one: a stray continuation byte, a sequence cut short, an overlong form, a surrogate or a
// code point above U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t at);

// True when the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// True for a control character: U+0000 to U+001F, U+007F and U+0080 to U+009F. `sequence` is one
// well-formed sequence.
bool isControlSequence(std::string_view sequence);

// Why the text is not text a client may write (nullptr when it is): "not UTF-8 text" or "holds a
// control character". Every text a client writes passes this; quotes and backslashes are for the
// node that takes the text to judge.
const char* utf8TextFault(std::string_view text);

// The text with every byte that is not part of a well-formed sequence replaced by `replacement`,
// one for one, so the length stays.
std::string withInvalidUtf8Replaced(std::string_view text, char replacement);
