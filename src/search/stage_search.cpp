/*
 * Runs a stage by pairing the shared engine with the strategy the settings name. run picks the
 * strategy object, and search holds the one loop they share: the strategy makes and scores an
 * attempt on the engine, and search judges the score, reports improvements and decides when to
 * end. The engine and the gp strategy outlive a stage, so both are begun anew before the first
 * attempt.
 */
#include "search/stage_search.hpp"

#include <chrono>

namespace tolvane {

// The settings are kept by reference, so they must outlive this object.
StageSearch::StageSearch(const ExperimentSettings& settings, const TargetSeries& series)
    : settings_(settings), engine_(settings, series) {}

StageSearch::~StageSearch() = default;

StageOutcome StageSearch::run(int stageSize, std::uint32_t seed, ImprovementSink& sink,
                              const std::stop_token& stop) {
    switch (settings_.search.strategy) {
    case Strategy::Restart: {
        RestartStrategy strategy;
        return search(strategy, stageSize, seed, sink, stop);
    }
    case Strategy::Climb: {
        ClimbStrategy strategy;
        return search(strategy, stageSize, seed, sink, stop);
    }
    case Strategy::Gp: {
        // The population is made once, for every stage this search runs.
        if (!gp_) gp_ = std::make_unique<GpStrategy>(settings_.search);
        return search(*gp_, stageSize, seed, sink, stop);
    }
    case Strategy::Alternate:
        break;
    }
    AlternateStrategy strategy;
    return search(strategy, stageSize, seed, sink, stop);
}

// A template, so each strategy gets its own copy of the loop. Only run uses it, which lets the
// body stay here and not in the header.
template <class Strategy>
StageOutcome StageSearch::search(Strategy& strategy, int stageSize, std::uint32_t seed,
                                 ImprovementSink& sink, const std::stop_token& stop) {
    const auto started = std::chrono::steady_clock::now();
    StageOutcome summary;
    summary.stageSize = stageSize;
    summary.seed = seed;
    // Reset before the stage starts, so a reader does not take the last stage's figures for this
    // one's. Relaxed order is enough for display, but the two values may be seen from different
    // moments.
    if (progress_ != nullptr) {
        progress_->attempt.store(0, std::memory_order_relaxed);
        progress_->bestScore.store(INITIAL_BEST_SCORE, std::memory_order_relaxed);
    }
    engine_.begin(stageSize, seed);
    strategy.begin(engine_);
    float bestScore = INITIAL_BEST_SCORE;

    // A 64-bit count, so that a budget of INT32_MAX attempts still ends.
    for (std::int64_t count = 1; count <= settings_.attemptsPerStage; ++count) {
        const auto attempt = static_cast<std::int32_t>(count);
        // Tested before the attempt is counted, so summary.attempts holds only attempts that were
        // made, and is not raised by a stop.
        if (stop.stop_requested()) break;
        // The mask is zero at 1024, 2048 and so on, which spares the other attempts the shared
        // write.
        if (progress_ != nullptr && (attempt & 1023) == 0)
            progress_->attempt.store(attempt, std::memory_order_relaxed);
        summary.attempts = attempt;
        const float score = strategy.attempt(engine_, attempt, bestScore);
        // Equal scores and scores that are not numbers are no improvement.
        if (!(score < bestScore)) continue;

        bestScore = score;
        ++summary.improvements;
        summary.bestAttempt = attempt;
        if (progress_ != nullptr) progress_->bestScore.store(score, std::memory_order_relaxed);
        const BestCopy& best = engine_.best();
        // Instructions are numbered from 1, so the span skips element 0: a count of 3 covers
        // elements 1 to 3. It views the engine's best copy and does not own it.
        sink.improvedProgram(stageSize, attempt, score,
                             {best.instructions.data() + 1, static_cast<std::size_t>(best.count)},
                             engine_.listing());
        // The stage's target is reached: the rest of its attempts are not made.
        if (settings_.stopAt && static_cast<double>(score) <= *settings_.stopAt) {
            summary.reachedStopAt = true;
            break;
        }
    }
    // Reached from each way out of the loop: budget used up, stop requested or target met. Without
    // an improvement, bestScore is still INITIAL_BEST_SCORE.
    engine_.end();
    summary.bestScore = bestScore;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

} // namespace tolvane
