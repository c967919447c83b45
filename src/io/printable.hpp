#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// `text` made safe to quote in a one-line message: control characters (C0,
// DEL and C1) and bytes that are no valid UTF-8 are shown as escapes ("\n",
// "\t", "\x1b", ...), and a backslash as "\\", so that the message stays one
// line and nothing in it can steer a terminal. Printable ASCII and valid
// UTF-8 pass unchanged.
std::string printableText(std::string_view text);

} // namespace tolvane
