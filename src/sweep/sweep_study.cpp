/*
 * Answers what one stage record shows at a budget below or above its own length. Both readers
 * first cap the budget at the attempts the record made, then read the trajectory if there is one,
 * else the final best alone, and return nullopt where that cannot settle the answer.
 */
#include "sweep/sweep_study.hpp"

#include <algorithm>

#include "model/experiment.hpp"

namespace tolvane {

std::int64_t plannedAttempts(const SweepFile& file) {
    return file.header.settings.attemptsPerStage;
}

std::optional<StageAt> recordAt(const StageRecord& record, std::int64_t budget) {
    const std::int64_t reached = std::min<std::int64_t>(budget, record.outcome.attempts);
    if (record.hasTrajectory) return stageAt(record.trajectory, reached, INITIAL_BEST_SCORE);
    // The final best holds from its attempt to the record's last.
    if (reached < record.outcome.bestAttempt) return std::nullopt;
    return StageAt{record.outcome.bestScore, record.outcome.bestAttempt,
                   record.outcome.improvements};
}

std::optional<SeedSuccess> recordSuccess(const StageRecord& record, std::int64_t budget,
                                         double target) {
    const std::int64_t reached = std::min<std::int64_t>(budget, record.outcome.attempts);
    if (record.hasTrajectory) {
        const std::optional<std::int32_t> first = firstAttemptAtMost(record.trajectory, target);
        if (first && *first <= reached) return SeedSuccess{true, *first, std::nullopt};
        // A failure carries the attempts really made: a record that ended at 300 under a budget of
        // 1000 gives 300.
        return SeedSuccess{false, std::nullopt, reached};
    }
    if (static_cast<double>(record.outcome.bestScore) > target)
        return SeedSuccess{false, std::nullopt, reached};
    // The final best is at the target; an earlier improvement may have been.
    if (record.outcome.bestAttempt <= reached) return SeedSuccess{true, std::nullopt, std::nullopt};
    return std::nullopt;
}

} // namespace tolvane
