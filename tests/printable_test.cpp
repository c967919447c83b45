// Quoting user text in one-line messages: control characters and bytes that
// are no valid UTF-8 are escaped, everything printable passes unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "io/printable.hpp"
#include "io/utf8.hpp"

namespace {

TEST(PrintableText, EscapesWhatCouldBreakALineOrSteerATerminal) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"Simular.txt", "Simular.txt"},
        {"", ""},
        {"a\nb\rc\td\fe\vf", "a\\nb\\rc\\td\\fe\\vf"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        {"back\\slash", "back\\\\slash"},
        // UTF-8: two, three and four bytes pass; the C1 controls U+0080 to
        // U+009F (CSI is U+009B) do not.
        {"r\xC3\xA9sum\xC3\xA9", "r\xC3\xA9sum\xC3\xA9"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xC2\xA0", "\xC2\xA0"},
        {"\xC2\x9B"
         "31m",
         "\\xc2\\x9b31m"},
        // Latin-1, cut sequences, overlong forms and surrogates are bytes.
        {"Simulaci\xF3n", "Simulaci\\xf3n"},
        {"\xE2\x82", "\\xe2\\x82"},
        {"\xC0\x8A", "\\xc0\\x8a"},
        {"\xE0\x80\x8A", "\\xe0\\x80\\x8a"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\x9B", "\\x9b"},
        // Marks that reorder a line or end it, and noncharacters.
        {"a\xE2\x80\xAE"
         "b",
         "a\\xe2\\x80\\xae"
         "b"},
        {"\xE2\x81\xA6", "\\xe2\\x81\\xa6"},
        {"\xE2\x80\xA8", "\\xe2\\x80\\xa8"},
        {"\xEF\xBF\xBE", "\\xef\\xbf\\xbe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(tolvane::printableText(c.text), c.shown);
    }
}

// Well-formed UTF-8 only: one reading for messages and markup alike.
TEST(Utf8, ReadsWellFormedCharactersOnly) {
    struct Case {
        std::string text;
        char32_t code;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBE", 0xFFFE, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        // None: overlong forms, surrogates, above U+10FFFF, F5 to FF, a
        // continuation byte alone, a cut sequence.
        {"\xC0\x80", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\xBC", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        {"\x80", 0, 0},
        {"\xE2\x82", 0, 0},
        {"\xE2\x82"
         "A",
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tolvane::printableText(c.text));
        const tolvane::Utf8Char read = tolvane::utf8CharAt(c.text, 0);
        EXPECT_EQ(read.length, c.length);
        if (c.length > 0) {
            EXPECT_EQ(static_cast<std::uint32_t>(read.code), static_cast<std::uint32_t>(c.code));
        }
    }
    EXPECT_EQ(tolvane::utf8CharAt("", 0).length, 0u);

    // Markup's characters: XML 1.0's Char rule less what HTML calls errors.
    for (const char32_t code :
         {U'\t', U'\n', U'\r', U' ', U'~', char32_t{0xA0}, char32_t{0xD7FF}, char32_t{0xE000},
          char32_t{0xFFFD}, char32_t{0x10000}, char32_t{0x10FFFD}})
        EXPECT_TRUE(tolvane::markupCharacter(code)) << static_cast<std::uint32_t>(code);
    for (const char32_t code :
         {char32_t{0}, char32_t{0x1B}, char32_t{0x7F}, char32_t{0x85}, char32_t{0x9F},
          char32_t{0xD800}, char32_t{0xFDD0}, char32_t{0xFDEF}, char32_t{0xFFFE}, char32_t{0xFFFF},
          char32_t{0x1FFFE}, char32_t{0x10FFFF}, char32_t{0x110000}})
        EXPECT_FALSE(tolvane::markupCharacter(code)) << static_cast<std::uint32_t>(code);
}

} // namespace
