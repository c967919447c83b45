#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "model/experiment.hpp"
#include "program/program.hpp"
#include "sweep/seed_list.hpp"

namespace tolvane {

// What one stage of one seed found: the record a sweep writes for it.
struct StageOutcome {
    std::uint32_t seed = 0;
    int stageSize = 0;
    float bestScore = INITIAL_BEST_SCORE;
    std::int32_t bestAttempt = 0; // 0 when no attempt improved on the first program
    int improvements = 0;
    std::int32_t attempts = 0;
    double seconds = 0.0;
    BestCopy best;
    char listing[LISTING_BUFFER_SIZE] = {};
};

// Everything a sweep's results depend on, in the form its first record holds
// them. Two sweeps whose settings objects are equal run the same experiment
// for a seed.
nlohmann::ordered_json settingsJson(const ExperimentSettings& settings);

// The first line of a results file: program version, settings, the seed list
// and the shard. Ends with a newline.
std::string sweepRecordLine(const ExperimentSettings& settings, const SeedList& seeds,
                            const Shard& shard);

// The lines of one seed, one per stage in stage order, each ended by a newline.
std::string seedRecordLines(const StageOutcome* stages, int count);

// Scores are 32-bit floats. Written as the double of the same value, which
// JSON writers print in the shortest form that reads back as that double, so
// a reader that parses a double and rounds it to float gets the score exactly.
inline double scoreJson(float score) {
    return static_cast<double>(score);
}

} // namespace tolvane
