#pragma once

#include <span>

#include "cli/verb.hpp"

namespace tolvane {

// Every verb of the program, in the order the help lists them.
std::span<const VerbEntry> registeredVerbs();

// The whole command line. When the first argument names one of `verbs`, that
// verb parses the rest and runs; otherwise the arguments are experiment
// options and the experiment runs. Returns the exit status.
int runCommandLine(int argc, const char* const* argv, std::span<const VerbEntry> verbs);

} // namespace tolvane
