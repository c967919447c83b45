#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "experiment/report_writer.hpp"
#include "experiment/run_observer.hpp"
#include "experiment/run_options.hpp"
#include "experiment/worker_pool.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "search/stage_search.hpp"

namespace tolvane {

struct ExperimentResult {
    std::optional<Failure> failure; // why the report could not be written
    // Per stage, in stage order; a stage stopped early has made fewer
    // attempts, one never begun none (and stageSize 0).
    std::vector<StageOutcome> stages;

    // A stop signal that ended the run before it was complete; 0 when none did.
    int stopSignal = 0;
    // The stage (its size) that the report stops in, the first one not
    // written whole, and the attempts it had made (0: not begun).
    int stoppedStage = 0;
    std::int32_t stoppedAttempt = 0;
    // Stages (sizes) that had finished but could not be written because
    // stoppedStage, before them, had not.
    std::vector<int> heldBackStages;
};

// The whole experiment: the report header, then the stages of sizes 5, 10, ...
// with a separator before each and one after the last, every improvement
// appended in stage order (ReportWriter), the stages run on options.jobs
// threads (WorkerPool). With `progressStream`, one line per finished stage that
// says how far the run has come and how long it has left; on a terminal also
// live lines for the run and every running stage.
// `observer`, when given, is told of the run's events in report order.
// Once `stopSignal` is other than 0 the run stops between attempts: the text
// being written is finished, nothing more is started, and the report stays
// the start of what the complete run would write.
ExperimentResult runExperiment(const ExperimentSettings& settings, const RunOptions& options,
                               std::FILE* progressStream = nullptr, RunObserver* observer = nullptr,
                               const std::atomic<int>* stopSignal = nullptr);

// Runs stage `index` (0 for the stage of 5) of a run on `stage`, seeded with
// `seed`: tells `writer` of its start, hands it every improvement and returns
// what the stage did, for writer.finish(). `status`, when given, shows the
// stage while it runs.
StageOutcome runStage(StageSearch& stage, int index, std::uint32_t seed, ReportWriter& writer,
                      const std::stop_token& stop, WorkerStatus* status = nullptr);

// The one line (without "tolvane: ") that says where a stopped run stopped:
// the signal, the stage and attempt, and the finished stages held back.
std::string describeStop(const ExperimentResult& result, const ExperimentSettings& settings);

// The seed of stage `index` (0 for the stage of 5): the stage's own seed, the
// one seed of every stage, or the clock.
std::uint32_t stageSeed(const RunOptions& options, int index);

SeedSource seedSourceOf(const RunOptions& options);

} // namespace tolvane
