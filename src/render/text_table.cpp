/*
 * Turns text, rows and numbers into strings for plain-text tables and CSV output, each function
 * building its result from its arguments alone.
 */
#include "render/text_table.hpp"

#include <algorithm>
#include <charconv>

namespace tolvane {

std::string latin1ToUtf8(const std::string& text) {
    std::string utf8;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes
            // 0xC3 0xA9.
            utf8 += static_cast<char>(0xC0 | byte >> 6);
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string alignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; a column first met in this row starts at width 0.
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            text += std::string(widths[c] - row[c].size() + (c > 0 ? 2 : 0), ' ');
            text += row[c];
        }
        text += '\n';
    }
    return text;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csvNumber(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string shown(text, end);
    // 3 is written as "3" and gets ".0"; 1e+20, inf and nan stay as they are, caught by their 'e'
    // or 'n'.
    if (shown.find_first_of(".en") == std::string::npos) shown += ".0";
    return shown;
}

} // namespace tolvane
