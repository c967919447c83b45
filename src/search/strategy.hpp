#pragma once

#include <cstdint>

#include "engine/stage_run.hpp"
#include "model/search_settings.hpp"
#include "search/attempt_kind.hpp"

namespace tolvane {

// A strategy decides, attempt by attempt, which program a stage tries and
// which it keeps. It is a class of the shape of those below:
//
//   void begin(StageRun& run);
//       after run.begin(): the stage's first program is its best, unscored;
//   float attempt(StageRun& run, std::int32_t attempt, float best);
//       tries attempt number `attempt` (from 1) through the run's
//       primitives. Returns its score where that is below `best`, the
//       stage's best score so far, and the program is then the run's best
//       (an improvement); else some value not below `best`.
//
// StageSearch runs one loop per strategy, so that no attempt takes a virtual
// call, and kindOf() tells readers of a report (the audit) what each
// attempt's program can be.

// Odd attempts restart, even ones mutate the stage's best program.
class AlternateStrategy {
  public:
    static constexpr AttemptKind kindOf(std::int32_t attempt) {
        return attempt % 2 == 1 ? AttemptKind::Restart : AttemptKind::Mutation;
    }
    void begin(StageRun& /*run*/) {}
    float attempt(StageRun& run, std::int32_t attempt, float best) {
        return tryKeepingBest(run, kindOf(attempt), best);
    }

    // Tries a restart or a mutation of the best, kept where it improves.
    static float tryKeepingBest(StageRun& run, AttemptKind kind, float best) {
        const float score =
            kind == AttemptKind::Restart ? run.tryRestart(best) : run.tryMutation(best);
        if (score < best) run.keepTried();
        return score;
    }
};

// Every attempt is a new program, drawn as the alternation's restarts.
class RestartStrategy {
  public:
    static constexpr AttemptKind kindOf(std::int32_t /*attempt*/) { return AttemptKind::Restart; }
    void begin(StageRun& /*run*/) {}
    float attempt(StageRun& run, std::int32_t /*attempt*/, float best) {
        return AlternateStrategy::tryKeepingBest(run, AttemptKind::Restart, best);
    }
};

// Attempt 1 is a new program, as the alternation's first attempt; every later
// one mutates the stage's best, as its even attempts do.
class ClimbStrategy {
  public:
    static constexpr AttemptKind kindOf(std::int32_t attempt) {
        return attempt == 1 ? AttemptKind::Restart : AttemptKind::Mutation;
    }
    void begin(StageRun& /*run*/) {}
    float attempt(StageRun& run, std::int32_t attempt, float best) {
        return AlternateStrategy::tryKeepingBest(run, kindOf(attempt), best);
    }
};

} // namespace tolvane
