#pragma once

#include <string>
#include <vector>

namespace tolvane {

// Text as UTF-8: the report's Latin-1 bytes (0x80 to 0xFF) become their two-byte forms.
std::string latin1ToUtf8(const std::string& text);

// A table of right-aligned columns under a header row, two blanks apart.
std::string alignedTable(const std::vector<std::vector<std::string>>& rows);

} // namespace tolvane
