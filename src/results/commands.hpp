#pragma once
// The verbs that read reports.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "driver/verb.hpp"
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

} // namespace tolvane
