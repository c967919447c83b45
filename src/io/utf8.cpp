/*
 * Decodes one UTF-8 character at a time and tells which code points may be written as they are.
 * The decoder keeps no position: a caller adds the returned length to its index, and must step on
 * by itself when that is 0. The two tests take the decoded code point, the terminal's narrowing
 * the markup one.
 */
#include "io/utf8.hpp"

namespace tolvane {

Utf8Char utf8CharAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80;  // bounds of the second byte, which rule out
    unsigned char high = 0xBF; // overlong forms, surrogates and U+110000 up
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        // E0 9F BF would give U+07FF, which fits two bytes; E0 A0 80 gives U+0800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    // The length test comes first, so byte(1) is not read past the end.
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return {};
        // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    return {code, length};
}

bool markupCharacter(char32_t code) {
    if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0x7F && code <= 0x9F) return false;
    if (code >= 0xFDD0 && code <= 0xFDEF) return false;
    // The mask drops the plane and the last bit, so U+1FFFF matches too.
    if ((code & 0xFFFEu) == 0xFFFEu) return false;
    return code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
}

bool terminalCharacter(char32_t code) {
    if (code < 0x20 || !markupCharacter(code)) return false;
    return code != 0x061C && code != 0x200E && code != 0x200F && code != 0x2028 && code != 0x2029 &&
           !(code >= 0x202A && code <= 0x202E) && !(code >= 0x2066 && code <= 0x2069);
}

} // namespace tolvane
