#pragma once
// The verbs of sweeps over many seeds: `tolvane sweep` and `tolvane sweep-summary`.

#include "cli/verb.hpp"

namespace tolvane {

std::unique_ptr<Verb> makeSweepVerb(CLI::App& command);
std::unique_ptr<Verb> makeSweepSummaryVerb(CLI::App& command);

} // namespace tolvane
