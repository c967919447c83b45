#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/generation_settings.hpp"

namespace tolvane {

constexpr std::int32_t ATTEMPTS_PER_STAGE = 100000;
constexpr std::int32_t STEP_LIMIT = 130;
constexpr int STAGE_COUNT = 12; // stage sizes 5, 10, ..., 60
constexpr int STAGE_SIZE_STEP = 5;
constexpr float INITIAL_BEST_SCORE = 999999.0f;
constexpr int LISTING_BUFFER_SIZE = 4500;
constexpr int SERIES_TEXT_SIZE = 200; // 199 characters and NUL

constexpr const char* INPUT_SERIES_TEXT = "1,2,3,4,5,6,7,8,9,10,11,12,13,";
constexpr const char* OUTPUT_SERIES_TEXT = "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,";
constexpr const char* REPORT_FILE_NAME = "Simular.txt";

// Everything a run depends on. The defaults are the fixed experiment; the
// command line may change them, and the report header prints them.
struct ExperimentSettings {
    std::string inputSeries = INPUT_SERIES_TEXT; // at most SERIES_TEXT_SIZE - 1 characters
    std::string outputSeries = OUTPUT_SERIES_TEXT;
    std::int32_t attemptsPerStage = ATTEMPTS_PER_STAGE;
    std::int32_t stepLimit = STEP_LIMIT;
    int stages = STAGE_COUNT;
    GenerationSettings generation = GENERATION_SETTINGS;
    std::string reportPath = REPORT_FILE_NAME;
    // Seed of every stage; without one each stage seeds from the clock.
    std::optional<std::uint32_t> seed;
    // Seed of each stage in stage order, one per stage; when given, it takes
    // the place of `seed`.
    std::vector<std::uint32_t> stageSeeds;
    int jobs = 1;          // threads that run stages
    bool progress = false; // one line per finished stage on stderr
    std::string logPath;   // JSON Lines log of the run's events; empty for none
};

} // namespace tolvane
