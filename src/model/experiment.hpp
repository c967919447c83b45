#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/generation_settings.hpp"
#include "model/instruction.hpp"
#include "model/program_limits.hpp"
#include "model/search_settings.hpp"

namespace tolvane {

constexpr std::int32_t ATTEMPTS_PER_STAGE = 100000;
constexpr std::int32_t STEP_LIMIT = 130;
constexpr int STAGE_COUNT = 12; // stage sizes 5, 10, ..., 60
constexpr int STAGE_SIZE_STEP = 5;
constexpr float INITIAL_BEST_SCORE = 999999.0f;
// Room for the longest listing: PROGRAM_CAPACITY lines of at most 32
// characters around the longest expression text, and the head and tail lines.
// Expressions of the default length bound need far less (at most 4192 bytes).
constexpr int LISTING_BUFFER_SIZE = PROGRAM_CAPACITY * (EXPRESSION_TEXT_SIZE + 32) + 64;
constexpr int SERIES_TEXT_SIZE = 200; // 199 characters and NUL

constexpr const char* INPUT_SERIES_TEXT = "1,2,3,4,5,6,7,8,9,10,11,12,13,";
constexpr const char* OUTPUT_SERIES_TEXT = "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,";
constexpr const char* REPORT_FILE_NAME = "Simular.txt";

// What the experiment is: the series, the attempts, the step limit, the
// stages, the generation shares and the search strategy. The defaults are the fixed experiment; the
// command line may change them, and the report header prints them. How one
// run of it is made (seeds, report path, threads, progress, log) is apart, in
// RunOptions (experiment/run_options.hpp).
struct ExperimentSettings {
    std::string inputSeries = INPUT_SERIES_TEXT; // at most SERIES_TEXT_SIZE - 1 characters
    std::string outputSeries = OUTPUT_SERIES_TEXT;
    std::int32_t attemptsPerStage = ATTEMPTS_PER_STAGE;
    std::int32_t stepLimit = STEP_LIMIT;
    int stages = STAGE_COUNT;
    GenerationSettings generation = GENERATION_SETTINGS;
    // When set, a stage ends at its first attempt whose score is at most this
    // (that attempt is an improvement, as the score lies below the initial best).
    std::optional<double> stopAt;
    // How each stage chooses the programs it tries.
    SearchSettings search;
};

} // namespace tolvane
