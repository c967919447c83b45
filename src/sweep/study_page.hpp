#pragma once
// A study's page: one self-contained HTML file with the settings, the tables,
// the pictures, the best program of each size and how to reproduce it.

#include <string>
#include <vector>

#include "records/sweep_file.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

// `command` is the command line that made the page, shown as it is.
std::string studyPage(const std::vector<SweepFile>& files, const SweepSummary& summary,
                      const std::string& command);

} // namespace tolvane
