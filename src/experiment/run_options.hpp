#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/experiment.hpp"

namespace tolvane {

// How one run of the experiment is made: its seeds, where its report and log
// go, its threads and its progress. The experiment itself (ExperimentSettings)
// is apart: a sweep runs it for many seeds without any of this.
struct RunOptions {
    std::string reportPath = REPORT_FILE_NAME;
    // Seed of every stage; without one each stage seeds from the clock.
    std::optional<std::uint32_t> seed;
    // Seed of each stage in stage order, one per stage; when given, it takes
    // the place of `seed`.
    std::vector<std::uint32_t> stageSeeds;
    int jobs = 1;          // threads that run stages
    bool progress = false; // progress on stderr
    std::string logPath;   // JSON Lines log of the run's events; empty for none
};

} // namespace tolvane
