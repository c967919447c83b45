#pragma once
// The verbs that read reports.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/report_summary.hpp"
#include "cli/verb.hpp"
#include "io/spool.hpp"
#include "results/report_reader.hpp"

namespace tolvane {

std::unique_ptr<Verb> makeAuditVerb(CLI::App& command);
std::unique_ptr<Verb> makeSummaryVerb(CLI::App& command);
std::unique_ptr<Verb> makeExportVerb(CLI::App& command);
std::unique_ptr<Verb> makePlotVerb(CLI::App& command);

// Writes `text` to the file `path` for `verb`, replacing it; refuses a path
// that names one of `inputs` (the files the verb reads, by identity: through
// links too), which no verb ever writes. Prints one line on `err` and returns
// 1 (2 for an input's path) when it cannot; 0 when written.
int writeFileFor(const std::string& verb, const std::string& path, const std::string& text,
                 const std::vector<std::string>& inputs, std::FILE* err);

// Writes a verb's `text` where its -o/--output asks: standard output when
// `path` is empty (no -o) or "-", else the file `path`, replaced, its folders
// made when missing, never one of `inputs`. Returns the exit status, having
// printed one line on `err` when it is not 0.
int writeResultFor(const std::string& verb, const std::string& path, const std::string& text,
                   const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err);
// The same with the text of a spool, which a verb whose output grows with its
// input gathers: memory then stays bounded.
int writeResultFor(const std::string& verb, const std::string& path, const Spool& text,
                   const std::vector<std::string>& inputs, std::FILE* out, std::FILE* err);

// `paths` and the settings record beside each (FILE.sweep.json), which a
// reader of a sweep's results reads too: the inputs that an output of such a
// reader never replaces.
std::vector<std::string> withSettingsRecords(const std::vector<std::string>& paths);

// Fails (exit status 2) with "--output: the path is empty" when `option` of
// `command` was given an empty path.
std::optional<Failure> emptyPathProblem(const CLI::App& command, const std::string& option,
                                        const std::string& path);

} // namespace tolvane
