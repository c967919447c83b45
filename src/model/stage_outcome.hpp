#pragma once

#include <cstdint>

#include "model/experiment.hpp"

namespace tolvane {

// What one stage of one run did: the one form of a stage's outcome, which
// the search returns, the report writer and the run log pass on, and a
// sweep's stage record holds.
struct StageOutcome {
    int stageSize = 0;
    std::uint32_t seed = 0;
    float bestScore = INITIAL_BEST_SCORE;
    std::int32_t bestAttempt = 0; // the attempt that found the best; 0 when none improved
    int improvements = 0;
    std::int32_t attempts = 0;  // attempts made (fewer when stopped or at stopAt)
    bool reachedStopAt = false; // the stage ended at a score of at most the settings' stopAt
    double seconds = 0.0;
};

} // namespace tolvane
