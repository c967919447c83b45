#pragma once
// The one reading of UTF-8 for every writer of text that others read: a
// terminal's messages, SVG and HTML.

#include <cstddef>
#include <string_view>

namespace tolvane {

// A character read from UTF-8: its code point and the bytes it takes.
struct Utf8Char {
    char32_t code = 0;
    std::size_t length = 0; // 0: no well-formed character starts here
};

// The character whose well-formed UTF-8 sequence starts at `text[at]`.
// Overlong forms (C0 8A, E0 80 BC), surrogates (ED A0 80), code points above
// U+10FFFF, the bytes F5 to FF, a lone continuation byte and a cut sequence
// are none (length 0). ASCII is a character of one byte.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Whether XML 1.0's Char rule and HTML's input stream both take `code` as it
// is: no C0 control but tab, line feed and carriage return, no DEL, no C1
// control (U+0080 to U+009F), no noncharacter (U+FDD0 to U+FDEF, U+FFFE and
// U+FFFF of every plane). U+FFFE is no XML Char, so a writer replaces it.
bool markupCharacter(char32_t code);

// Whether a terminal shows `code` as a character, without steering the
// display: markupCharacter without tab, line feed and carriage return, and
// without the invisible marks that reorder or break a line (U+061C, U+200E,
// U+200F, U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069).
bool terminalCharacter(char32_t code);

} // namespace tolvane
