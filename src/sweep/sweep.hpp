#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <stop_token>

#include "experiment/worker_pool.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "records/seed_list.hpp"
#include "records/stage_record.hpp"
#include "search/stage_search.hpp"

namespace tolvane {

// A study of one experiment over many seeds.
struct SweepSettings {
    ExperimentSettings experiment;
    SeedList seeds; // the whole list, before sharding
    Shard shard;
    std::string outPath;
    std::string reportsFolder; // empty: no reports
    std::string logPath;       // JSON Lines log of the sweep's events; empty for none
    // Whether the settings record goes beside the results (not for a stream).
    bool settingsBeside = true;
    // When set, the records go here, seed by seed, instead of to outPath: no
    // results file nor settings record is written (nothing to resume).
    std::string* collected = nullptr;
    int jobs = 1; // seeds run at once, one whole seed per thread
    bool resume = false;
    // Set by a signal handler to the signal that asks the sweep to stop: the
    // seeds under way are dropped (a resume runs them again), and the sweep
    // ends with status 128 + the signal. Null: nothing to watch.
    const std::atomic<int>* stopSignal = nullptr;
};

// Runs every stage of one seed exactly as `tolvane --seed S` does, into
// fixed records; optionally also writes that run's report, byte for byte.
class SeedRunner {
  public:
    SeedRunner(const ExperimentSettings& settings, const TargetSeries& series);

    enum class End { Done, Stopped };

    // Runs seed `seed` into stages 0 to settings.stages - 1 of `records`.
    // With a non-empty `reportPath`, appends the run's report there, through
    // the writer of the solo run. Ends early, Stopped, once a stop is
    // requested of `stop`, and fails with the writer's Failure when the report
    // cannot be written (which also requests the stop). `status`, when given,
    // shows the running stage.
    Result<End> run(std::uint32_t seed, const std::string& reportPath, StageRecord* records,
                    const std::stop_source& stop = {}, WorkerStatus* status = nullptr);

  private:
    const ExperimentSettings& settings_;
    StageSearch stage_;
    std::unique_ptr<Program> scratch_; // writes the best's listing
    char listing_[LISTING_BUFFER_SIZE] = {};
};

// What a sweep did.
struct SweepResult {
    // Nothing when done; else exit status 1 for a file that could not be
    // written, 2 for bad input, 128 + the signal for a stop.
    std::optional<Failure> failure;
    std::uint64_t ran = 0;
    std::uint64_t skipped = 0; // complete already (--resume)

    int exitCode() const { return failure ? failure->status : 0; }
};

// Runs the sweep: writes the sweep record unless resuming a file that has it,
// then, for every seed of the shard not already complete in the file, one
// write of the seed's records as it finishes (so the file holds seeds in the
// order they finish). Progress goes to `progress` unless it is null: on a
// terminal live lines for the sweep and each seed running, updated in place;
// elsewhere a plain line at most every few seconds. Either way a last line
// gives the totals.
SweepResult runSweep(const SweepSettings& settings, std::FILE* progress);

} // namespace tolvane
