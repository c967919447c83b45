#pragma once
// The verbs of sweeps over many seeds: `tolvane sweep`, `tolvane sweep-summary` and
// `tolvane sweep-report`.

#include "cli/verb.hpp"

namespace tolvane {

std::unique_ptr<Verb> makeSweepVerb(CLI::App& command);
std::unique_ptr<Verb> makeSweepSummaryVerb(CLI::App& command);
std::unique_ptr<Verb> makeSweepReportVerb(CLI::App& command);

} // namespace tolvane
