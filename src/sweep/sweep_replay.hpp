#pragma once
// The run of one seed of a sweep, as the report that `sweep --reports` keeps
// for it holds it, to be made again and compared (results/replay.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "records/sweep_header.hpp"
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

// replayFromSweep for many reports of one sweep: its results are read once,
// when the first report that names its seed asks, and kept as an index of its
// whole seeds with its settings, so that each further plan costs a lookup.
// Plans and failures are those of replayFromSweep, report by report.
//
// Reading the results of many seeds takes long; a replay may start before
// it on the plan that the settings record alone gives (likelyPlan), which
// holds once plan() gives the same (stands).
class SweepReplays {
  public:
    explicit SweepReplays(std::string resultsPath) : path_(std::move(resultsPath)) {}

    Result<ReplayPlan> plan(const std::string& reportPath, std::optional<std::uint32_t> seed);
    // The plan that plan() gives where the results hold the seed whole, made
    // from the settings record beside them without reading them; nothing
    // where no seed is named or the record gives no settings. Safe to call
    // while another thread is in plan().
    std::optional<ReplayPlan> likelyPlan(const std::string& reportPath,
                                         std::optional<std::uint32_t> seed);
    // Whether `likely` (of likelyPlan) is `made` (of plan() for the same report).
    bool stands(const ReplayPlan& likely, const ReplayPlan& made) const;

  private:
    // What the plans take from the results.
    struct Index {
        std::vector<std::uint32_t> seeds; // whole seeds, ascending
        std::string header;               // the settings record's line
        // Why the settings record beside the results gives no settings (of
        // the plan from it alone; the results' reader refuses such results).
        std::optional<Failure> unsettled;
        ExperimentSettings settings;
        std::optional<std::string> versionNote;
    };
    // The index, read on first use; the failure of reading it, every time.
    const Result<Index>& index();
    // The settings and version note of a settings record.
    void settle(Index& index, const SweepHeader& header) const;
    ReplayPlan planOf(const Index& index, std::uint32_t seed) const;

    std::string path_;
    std::optional<Result<Index>> index_;
    std::optional<Index> likely_; // from the settings record alone
};

} // namespace tolvane
