#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/experiment.hpp"
#include "model/stage_outcome.hpp"
#include "program/program.hpp"
#include "records/record_json.hpp"
#include "records/seed_list.hpp"
#include "study/statistics.hpp"

namespace tolvane {

// One stage of one seed as a sweep's results file holds it: the stage's
// outcome, its improvements and its best program.
struct StageRecord {
    StageOutcome outcome;
    // Every improvement in attempt order: (attempt, score), the last one the
    // stage's best. A stage's first k attempts are a stage of k attempts, so
    // these tell what a sweep of any smaller budget would have found. Files of
    // older versions lack them and tell only the final best.
    bool hasTrajectory = true;
    std::vector<Improvement> trajectory;
    // The best program's instructions 1 to count, as the sweep writes them
    // (the reader keeps none), and its listing (kept by the reader only when
    // asked, see readSweepFile).
    std::vector<Instruction> instructions;
    std::string listing;
};

// The file beside a sweep's results that holds its settings record: the
// results' path with its ".jsonl" ending replaced by ".sweep.json" (appended
// when the path has no such ending). The results file itself holds stage
// records only, so that it loads as one table.
std::string sweepSettingsPath(const std::string& resultsPath);

// The settings record of a sweep: the version of the program that ran it, the experiment's settings
// (settingsJson), the seed list and the shard. Two sweeps whose version and
// settings are equal run the same experiment for a seed. Ends with a newline.
std::string sweepRecordLine(const std::string& version, const ExperimentSettings& settings,
                            const SeedList& seeds, const Shard& shard);

// The lines of one seed, one stage record per stage in stage order, each ended
// by a newline.
std::string seedRecordLines(const StageRecord* stages, int count);

// The records of a sweep's log (--log), each a line ended by a newline:
// its start (the settings record's fields, the jobs, the results file and the
// reports folder), each seed once its records are written (with the report it
// kept, if any), and its end.
std::string sweepStartLine(const std::string& version, const ExperimentSettings& settings,
                           const SeedList& seeds, const Shard& shard, int jobs,
                           const std::string& output, const std::string& reportsFolder);
std::string seedEndLine(std::uint32_t seed, const std::string& report, double seconds);
// `status` is "complete", "failed" or "stopped"; `reason` and `signal` (0:
// none) say why when it is not complete.
std::string sweepEndLine(const char* status, const std::string& reason, int signal,
                         std::uint64_t ran, std::uint64_t skipped);

} // namespace tolvane
