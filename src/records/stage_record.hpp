#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "model/stage_outcome.hpp"
#include "program/program.hpp"
#include "records/record_json.hpp"
#include "study/statistics.hpp"

namespace tolvane {

// The format_version of the stage records a sweep writes: 2 gives the best
// program as its instruction texts in "listing" and no "instructions"; 1
// (and records without the field) held the whole listing as one text beside
// the instructions as objects. The reader takes both.
constexpr int STAGE_FORMAT_VERSION = 2;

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
    // (the reader keeps none), and its listing, the report's C text (kept by
    // the reader only when asked, see readSweepFile).
    std::vector<Instruction> instructions;
    std::string listing;
};

// Reads a stage record, a JSON object of kind "stage", into `stage`. Fails
// (exit status 2) with what is wrong: a field missing or out of range,
// improvements that do not rise in attempt and fall in score to the record's
// best, a listing that is not the record's count of one-line texts.
// `stage.instructions` is left empty.
std::optional<Failure> readStageRecord(const nlohmann::ordered_json& record, StageRecord& stage);

// The lines of one seed, one stage record per stage in stage order, each ended
// by a newline.
std::string seedRecordLines(const StageRecord* stages, int count);

} // namespace tolvane
