#pragma once
// The search strategies written plainly, as the oracle for StageSearch: one
// program, restored and compiled whole at every attempt, scored over every
// input by scoreProgram, its draws taken one at a time from a RandomSource.

#include <cstdint>
#include <string>
#include <vector>

#include "model/experiment.hpp"
#include "program/target_series.hpp"

namespace tolvane {

// One improvement: what the report's entry is made of.
struct PlainEntry {
    int stageSize;
    int attempt;
    float score;
    std::string listing;
    bool operator==(const PlainEntry&) const = default;
};

// The improvements of the stage of `size` seeded with `seed`, searched with
// the settings' strategy and generation shares, ending at a score of at most
// stopAt. With `ties`, also counts the attempts that scored exactly the best
// score of the time.
std::vector<PlainEntry> plainStage(const ExperimentSettings& settings, const TargetSeries& series,
                                   int size, std::uint32_t seed, int* ties = nullptr);

} // namespace tolvane
