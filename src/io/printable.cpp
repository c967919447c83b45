/*
 * Turns text into a form that can be shown in a message or on a terminal. printableText walks the
 * bytes and copies, doubles or escapes them; printableLines applies it between line feeds.
 */
#include "io/printable.hpp"

#include <algorithm>
#include <cstddef>

#include "io/utf8.hpp"

namespace tolvane {

std::string printableText(std::string_view text) {
    static const char HEX[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // Unsigned, because a negative char would break the range test and the index into HEX.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            // Doubled so that a backslash followed by n in the text differs from an escaped line
            // feed.
            if (c == '\\') shown += '\\';
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const Utf8Char character = utf8CharAt(text, i);
            character.length > 1 && terminalCharacter(character.code)) {
            shown.append(text.substr(i, character.length));
            i += character.length;
            continue;
        }
        switch (c) {
        case '\n':
            shown += "\\n";
            break;
        case '\r':
            shown += "\\r";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\f':
            shown += "\\f";
            break;
        case '\v':
            shown += "\\v";
            break;
        // Two digits for one byte: 0x1b gives \x1b. A refused longer character is escaped byte by
        // byte.
        default:
            shown += "\\x";
            shown += HEX[c >> 4];
            shown += HEX[c & 0xF];
        }
        ++i;
    }
    return shown;
}

std::string printableLines(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further line feed, find gives npos, which min turns into the text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += printableText(text.substr(start, end - start));
        // For "a\n" the last round handles an empty piece, so the final line feed is kept and none
        // is added.
        if (end == text.size()) break;
        shown += '\n';
        start = end + 1;
    }
    return shown;
}

} // namespace tolvane
