#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// `text` made safe to quote in a one-line message: control characters (C0,
// DEL and C1), the marks that reorder a line (terminalCharacter) and bytes
// that are no valid UTF-8 (utf8CharAt) are shown as escapes of their bytes
// ("\n", "\t", "\x1b", "\xe2\x80\xae", ...), and a backslash as "\\", so
// that the message stays one line and nothing in it can steer a terminal.
// Printable ASCII and other valid UTF-8 pass unchanged.
std::string printableText(std::string_view text);

// Text of several lines for a terminal: each line as printableText shows it,
// the line feeds between them kept.
std::string printableLines(std::string_view text);

} // namespace tolvane
