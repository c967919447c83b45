#pragma once

#include <string>
#include <vector>

namespace tolvane {

// Text as UTF-8: the report's Latin-1 bytes (0x80 to 0xFF) become their two-byte forms.
std::string latin1ToUtf8(const std::string& text);

// A table of right-aligned columns under a header row, two blanks apart.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows);

// One CSV field (RFC 4180), quoted when it holds a comma, a quote or a line
// break.
std::string csvField(const std::string& text);

// A score or figure for a CSV column: the shortest decimal that reads back as
// `value`, with a decimal point even when it is whole, so that a CSV reader
// takes the column for floats.
std::string csvNumber(double value);

} // namespace tolvane
