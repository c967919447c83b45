#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "cli/verb.hpp"
#include "experiment/run_options.hpp"
#include "model/failure.hpp"

namespace tolvane {

// Every verb of the program, in the order the help lists them.
std::span<const VerbEntry> registeredVerbs();

// The whole command line. When the first argument names one of `verbs`, that
// verb parses the rest and runs; otherwise the arguments are experiment
// options and the experiment runs. Returns the exit status.
int runCommandLine(int argc, const char* const* argv, std::span<const VerbEntry> verbs);

// The line that says `failure` on stderr, without "tolvane: ": its message
// shown escaped, so that the user's text that it quotes stays one line.
std::string failureLine(const Failure& failure);

// The verb named by argv[1], one of `verbs`, with its output (and help) on
// `out` and its one-line messages on `err`. With `stop`, a verb that stops
// between attempts watches it instead of the process's stop signals; with
// `collected`, a verb's records for standard output go there (see
// Verb::collectInto). Returns the exit status, or -1 when argv[1] names no
// verb.
int runVerbCommand(int argc, const char* const* argv, std::span<const VerbEntry> verbs,
                   std::FILE* out, std::FILE* err, const std::atomic<int>* stop = nullptr,
                   std::string* collected = nullptr);

} // namespace tolvane
