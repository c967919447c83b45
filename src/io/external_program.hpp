#pragma once
// Running another program as a filter: a text in on its standard input, its
// standard output back. The program is started directly (no shell), so no
// word of the arguments is ever read as a command.

#include <string>
#include <vector>

#include "model/failure.hpp"

namespace tolvane {

// Runs `program` (looked up on PATH) with `arguments`, hands it `input` and
// returns what it wrote to standard output once it has exited with status
// 0. Fails (Failure::write) with one line when the program is not installed
// (naming `package`, the Debian package that holds it), cannot be started,
// ends with another status or by a signal; its first line of standard error
// is part of the message.
Result<std::string> filterThrough(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& input, const std::string& package);

} // namespace tolvane
