#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "cli/verb.hpp"
#include "experiment/run_options.hpp"

namespace tolvane {

// Every verb of the program, in the order the help lists them.
std::span<const VerbEntry> registeredVerbs();

// The whole command line. When the first argument names one of `verbs`, that
// verb parses the rest and runs; otherwise the arguments are experiment
// options and the experiment runs. Returns the exit status.
int runCommandLine(int argc, const char* const* argv, std::span<const VerbEntry> verbs);

// What keeps a parsed experiment from running: the one line (without
// "tolvane: ") and the exit status, 2 for bad usage, 1 for a file.
struct RunProblem {
    std::string message;
    int status = 0;
};

// Readies what a run of `options` writes before it starts: the log must be
// another file than the report, and the folders of both are made when
// missing. Returns what keeps the run from starting, or nothing.
std::optional<RunProblem> prepareRun(const RunOptions& options);

// The verb named by argv[1], one of `verbs`, with its output (and help) on
// `out` and its one-line messages on `err`. With `stop`, a verb that stops
// between attempts watches it instead of the process's stop signals. Returns
// the exit status, or -1 when argv[1] names no verb.
int runVerbCommand(int argc, const char* const* argv, std::span<const VerbEntry> verbs,
                   std::FILE* out, std::FILE* err, const std::atomic<int>* stop = nullptr);

} // namespace tolvane
