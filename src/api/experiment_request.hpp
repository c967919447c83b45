#pragma once
// One run of the experiment as a typed request: the experiment (its
// settings) and how the run is made (seeds, report, log, threads, progress),
// with the rule for its seeds and the readying of its files; and the run of
// such a request, with every way it can end.

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "experiment/run_experiment.hpp"
#include "experiment/run_observer.hpp"
#include "experiment/run_options.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "records/seed_list.hpp"

namespace tolvane {

struct ExperimentRequest {
    ExperimentSettings settings;
    RunOptions options;
};

// The seeds of a run from the items of a seed list, in the order given,
// repeats kept: one seed seeds every stage, else there is one per stage of
// `stages`. Sets options.seed or options.stageSeeds; fails (exit status 2)
// with "N seeds for K stages; ..." (the caller names the option).
std::optional<Failure> setRunSeeds(const std::vector<SeedList::Range>& items, int stages,
                                   RunOptions& options);

// Readies what a run of `options` writes before it starts: the log must be
// another file than the report (else a failure with status 2), neither may
// hold records of another kind (status 2), and the folders of both are made
// when missing (else status 1).
std::optional<Failure> prepareRun(const RunOptions& options);

// How a run of a request ended.
struct ExperimentOutcome {
    // Why it never started (prepareRun's failure, or the log's that could not
    // be opened): nothing was written.
    std::optional<Failure> refused;
    ExperimentResult result; // result.failure: the report could not be written
    std::optional<Failure> logFailure;
};

// Readies the files, opens the log when the options name one and runs the
// request's experiment. The run's events go to the log, or, without one, to
// `records` when given; progress to `progress` when the options ask for it
// and it is not null; `stop` as runExperiment watches it.
ExperimentOutcome runExperimentRequest(const ExperimentRequest& request, RunObserver* records,
                                       std::FILE* progress, const std::atomic<int>* stop);

} // namespace tolvane
