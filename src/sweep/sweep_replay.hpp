#pragma once
// The run of one seed of a sweep, as the report that `sweep --reports` keeps
// for it holds it, to be made again and compared (results/replay.hpp).

#include <cstdint>
#include <optional>
#include <string>

#include "model/failure.hpp"
#include "results/replay.hpp"

namespace tolvane {

// The run of seed `seed` (every stage seeded with it) under the settings of
// the sweep whose results are at `resultsPath`. Without `seed`, the seed that
// the report's file name gives, as the sweep names its reports ("seed-S.txt").
// Fails (exit status 2) when the file is no sweep's results, no seed is given
// or named, or the results hold no whole record of the seed: the sweep did
// not finish it, so its report is not the run's whole.
Result<ReplayPlan> replayFromSweep(const std::string& resultsPath, const std::string& reportPath,
                                   std::optional<std::uint32_t> seed);

} // namespace tolvane
