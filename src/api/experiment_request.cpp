/*
 * Turns a request into a run of the experiment: seeds are put into the options, the output files
 * are checked and their folders made, then the log is opened and the run started. A failure in
 * prepareRun or in opening the log ends the request before runExperiment is called. A log that
 * fails later is reported beside the result instead.
 */
#include "api/experiment_request.hpp"

#include <string>

#include "api/run_files.hpp"
#include "experiment/run_log.hpp"
#include "io/file_identity.hpp"

namespace tolvane {

std::optional<Failure> setRunSeeds(const std::vector<SeedList::Range>& items, int stages,
                                   RunOptions& options) {
    // Counted in 64 bits, since the range 0 to 4294967295 holds 4294967296 seeds. Counting first
    // also refuses a huge range before the vector is filled. An item needs first <= last, or the
    // difference wraps.
    std::uint64_t count = 0;
    for (const SeedList::Range& item : items)
        count += std::uint64_t{item.last} - item.first + 1;
    if (count != 1 && count != static_cast<std::uint64_t>(stages))
        return Failure::usage(std::to_string(count) + " seeds for " + std::to_string(stages) +
                              " stages; give one seed, or one per stage");
    std::vector<std::uint32_t> seeds;
    // A 32-bit counter would wrap to 0 after 4294967295 and never pass such a last seed.
    for (const SeedList::Range& item : items)
        for (std::uint64_t seed = item.first; seed <= item.last; ++seed)
            seeds.push_back(static_cast<std::uint32_t>(seed));
    if (seeds.size() == 1) {
        // Stale stage seeds are cleared so that they cannot stand beside the single seed.
        options.seed = seeds[0];
        options.stageSeeds.clear();
    } else {
        options.stageSeeds = std::move(seeds);
    }
    return std::nullopt;
}

std::optional<Failure> prepareRun(const RunOptions& options) {
    // One file as both would hold two interleaved formats that neither reader reads.
    if (!options.logPath.empty() && namesSameFile(options.logPath, options.reportPath))
        return Failure::usage("--log: '" + options.logPath +
                              "' is the report too; give the log a file of its own");
    // Both targets are checked before the folder loop, so a refusal returns without makeFoldersFor
    // having run.
    if (auto problem = appendTargetProblem("--report", options.reportPath, AppendedFile::Report))
        return problem;
    if (auto problem = appendTargetProblem("--log", options.logPath, AppendedFile::RunLog))
        return problem;
    // The folders of the report and the log are made when missing.
    for (const std::string& path : {options.reportPath, options.logPath}) {
        if (path.empty()) continue;
        if (auto problem = makeFoldersFor(path)) return problem;
    }
    return std::nullopt;
}

ExperimentOutcome runExperimentRequest(const ExperimentRequest& request, RunObserver* records,
                                       std::FILE* progress, const std::atomic<int>* stop) {
    ExperimentOutcome outcome;
    const RunOptions& options = request.options;
    if (auto problem = prepareRun(options)) {
        outcome.refused = std::move(problem);
        return outcome;
    }
    std::optional<RunLog> log;
    if (!options.logPath.empty()) {
        log.emplace(options.logPath);
        if (auto failure = log->open()) {
            outcome.refused = std::move(failure);
            return outcome;
        }
    }
    // The observer may point into the local log, which therefore has to live until runExperiment
    // returns.
    RunObserver* observer = log ? static_cast<RunObserver*>(&*log) : records;
    outcome.result = runExperiment(request.settings, options, options.progress ? progress : nullptr,
                                   observer, stop);
    // Asked only after the run, because writing events can fail at any point during it.
    if (log && log->failure()) outcome.logFailure = log->failure();
    return outcome;
}

} // namespace tolvane
