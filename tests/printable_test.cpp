// Quoting user text in one-line messages: control characters and bytes that
// are no valid UTF-8 are escaped, everything printable passes unchanged.
#include <gtest/gtest.h>

#include <string>

#include "io/printable.hpp"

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(tolvane::printableText(c.text), c.shown);
    }
}

} // namespace
