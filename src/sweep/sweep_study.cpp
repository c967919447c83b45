#include "sweep/sweep_study.hpp"

#include <algorithm>

#include "model/experiment.hpp"

namespace tolvane {

std::optional<StageAt> recordAt(const StageResult& record, std::int64_t budget) {
    if (record.hasTrajectory) {
        if (budget > record.attempts) return std::nullopt;
        return stageAt(record.trajectory, budget, INITIAL_BEST_SCORE);
    }
    // The final best holds from its attempt to the record's last.
    if (budget < record.attempt || budget > record.attempts) return std::nullopt;
    return StageAt{record.score, record.attempt, record.improvements};
}

std::optional<SeedSuccess> recordSuccess(const StageResult& record, std::int64_t budget,
                                         double target) {
    const bool finalSuccess = static_cast<double>(record.score) <= target;
    if (record.hasTrajectory) {
        const std::optional<std::int32_t> first = firstAttemptAtMost(record.trajectory, target);
        if (first && *first <= budget) return SeedSuccess{true, *first};
        // Not by then: known only where the record went on that far.
        if (budget > record.attempts) return std::nullopt;
        return SeedSuccess{false, std::nullopt};
    }
    if (finalSuccess && record.attempt <= budget) return SeedSuccess{true, std::nullopt};
    if (!finalSuccess && budget <= record.attempts) return SeedSuccess{false, std::nullopt};
    return std::nullopt;
}

} // namespace tolvane
