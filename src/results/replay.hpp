#pragma once
// A report's runs made again from the settings and seeds that their run log,
// or their sweep's results, record, and the report compared with them byte for
// byte: what no check of the report alone can see (an entry deleted or added
// whole, attempts renumbered, a changed header, an edit that keeps the score)
// is then found at its line.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/run_options.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "results/audit.hpp"

namespace tolvane {

// One run as its record tells it.
struct ReplayRun {
    ExperimentSettings settings;
    // Its seed, or the seed of each stage; `stages` of the settings counts
    // the stages whose seeds are known (a clock-seeded run tells a stage's
    // seed when it starts).
    RunOptions options;
    // Whether the record says the run wrote its whole report. Else the report
    // holds the start of it, at least `writtenTexts` texts (the header, a
    // separator, an entry each).
    bool complete = true;
    int writtenTexts = 0;
    std::string origin; // such as "run 2 of log.jsonl (line 57)", for messages
};

struct ReplayPlan {
    std::string source; // the log or results file, as given
    std::vector<ReplayRun> runs;
    std::vector<std::string> notes;
};

// The runs of the run log at `logPath` that wrote to the report at
// `reportPath` (as RunSeeds matches them), in log order; when none names the
// report, every run of the log, with a note. Fails (exit status 2) with
// "line N: ..." when the log cannot be read, is no run log, or records a run
// that cannot be made again (settings no run takes, a stage without a seed).
Result<ReplayPlan> replayFromLog(const std::string& logPath, const std::string& reportPath);

// The note that `source` comes from another version of the program, whose
// runs may differ.
std::string versionNote(const std::string& source, const std::string& version);

// The texts `run` writes to its report (the header, the separators, the
// entries, in report order), made again in memory on `jobs` threads (the
// texts are the same on any number): nothing is written. Once `stop` is other
// than 0 the run stops between attempts and the texts end early.
std::vector<std::string> replayTexts(const ReplayRun& run, int jobs = 1,
                                     const std::atomic<int>* stop = nullptr);

// Compares the report at `reportPath` with the plan's runs made again, line
// by line, reading the report in little memory: nothing when every byte is as
// replayed; else the first line that differs, with what the replay writes
// there. A run that did not complete may end after any of its texts from its
// `writtenTexts` on. Fails when the report cannot be read, and, once `stop` is
// other than 0 (a stop signal's number), with status 128 + it: the replay
// then stops between attempts instead of running to its end.
Result<std::optional<AuditFinding>> compareWithReplay(const std::string& reportPath,
                                                      const ReplayPlan& plan, int jobs = 1,
                                                      const std::atomic<int>* stop = nullptr);

} // namespace tolvane
