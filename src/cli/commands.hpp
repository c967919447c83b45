#pragma once
// The verbs that read reports.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/verb.hpp"
#include "results/report_reader.hpp"

namespace tolvane {

std::unique_ptr<Verb> makeAuditVerb(CLI::App& command);
std::unique_ptr<Verb> makeSummaryVerb(CLI::App& command);
std::unique_ptr<Verb> makeExportVerb(CLI::App& command);
std::unique_ptr<Verb> makePlotVerb(CLI::App& command);

// Reads the report at `path` for `verb`. When it cannot be read or is no
// report, prints one line naming the file (and the line) on `err` and returns
// nothing.
std::optional<Report> readReportFor(const std::string& verb, const std::string& path,
                                    std::FILE* err);

// Writes `text` to the file `path` for `verb`, replacing it; refuses a path
// that is one of `reports`, which no verb ever writes. Prints one line on
// `err` and returns 1 (2 for a report's path) when it cannot; 0 when written.
int writeFileFor(const std::string& verb, const std::string& path, const std::string& text,
                 const std::vector<std::string>& reports, std::FILE* err);

} // namespace tolvane
