#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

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

namespace strategy_detail {
template <std::size_t... N>
constexpr std::array<DrawDivisor, sizeof...(N)> divisorsOf(std::index_sequence<N...> /*counts*/) {
    return {DrawDivisor(N == 0 ? 1 : static_cast<int>(N))...};
}
} // namespace strategy_detail

// A steady-state genetic programming search. Attempts 1 to P (the
// population) are restarts, each kept as member attempt - 1. Every later
// attempt breeds one child and puts it in place of a member:
//   1. parent a by a tournament: T draws of a member, each modulo P; the
//      least score wins, the first drawn among equal ones;
//   2. one draw modulo 100, plus 1: at most the crossover share makes the
//      child by crossover, else by mutation;
//   3. crossover: parent b by a tournament as in 1, then two draws i and j
//      modulo m, plus 1, with m the lesser of the parents' counts; the child
//      is a with its instructions min(i, j) to max(i, j) those of b, which
//      keep the jump targets drawn for b;
//      mutation: a with one instruction drawn anew, the slot draw first, as
//      a mutation of the best draws it;
//   4. the child is scored exactly;
//   5. the loser of a reverse tournament (T draws, the greatest score loses,
//      the first drawn among equal ones) gives way to the child.
// Every draw is the stage's, so a seed replays exactly. An improvement is a
// child, or a restart, that scores below every program the stage scored.
class GpStrategy {
  public:
    explicit GpStrategy(const SearchSettings& settings)
        : settings_(settings),
          members_(std::make_unique<KeptProgram[]>(static_cast<std::size_t>(settings.population))),
          scores_(std::make_unique<float[]>(static_cast<std::size_t>(settings.population))),
          population_(settings.population) {}

    static constexpr AttemptKind kindOf(const SearchSettings& settings, std::int32_t attempt) {
        return attempt <= settings.population ? AttemptKind::Restart : AttemptKind::Child;
    }
    const SearchSettings& settings() const { return settings_; }
    void begin(StageRun& /*run*/) {}
    float attempt(StageRun& run, std::int32_t attempt, float best) {
        // Every score exact: the population's tournaments compare them.
        constexpr float EXACT = std::numeric_limits<float>::infinity();
        int replaced = attempt - 1;
        float score = 0.0f;
        if (attempt <= settings_.population) {
            score = run.tryRestart(EXACT);
        } else {
            const KeptProgram& a = members_[static_cast<std::size_t>(tournament(run, WINNER))];
            if (run.draw(PERCENT) + 1 <= settings_.crossover) {
                const KeptProgram& b = members_[static_cast<std::size_t>(tournament(run, WINNER))];
                const DrawDivisor& points =
                    COUNTS[static_cast<std::size_t>(a.count < b.count ? a.count : b.count)];
                int from = run.draw(points) + 1;
                int to = run.draw(points) + 1;
                if (to < from) std::swap(from, to);
                score = run.tryCrossover(a, b, from, to, EXACT);
            } else {
                score = run.tryMutationOf(a, EXACT);
            }
            replaced = tournament(run, LOSER);
        }
        run.copyTried(members_[static_cast<std::size_t>(replaced)]);
        scores_[static_cast<std::size_t>(replaced)] = score;
        if (score < best) run.keepTried();
        return score;
    }

  private:
    enum Side : bool { WINNER, LOSER };
    // The member that wins (the least score) or loses (the greatest) a
    // tournament of the settings' size; the first drawn among equal scores.
    int tournament(StageRun& run, Side side) {
        int chosen = run.draw(population_);
        for (int t = 1; t < settings_.tournament; ++t) {
            const int drawn = run.draw(population_);
            const float score = scores_[static_cast<std::size_t>(drawn)];
            const float held = scores_[static_cast<std::size_t>(chosen)];
            if (side == WINNER ? score < held : score > held) chosen = drawn;
        }
        return chosen;
    }

    // Divisors of crossover points by the lesser count; [0] is never used.
    static constexpr auto COUNTS =
        strategy_detail::divisorsOf(std::make_index_sequence<PROGRAM_CAPACITY + 1>{});
    static constexpr DrawDivisor PERCENT{100};

    SearchSettings settings_;
    std::unique_ptr<KeptProgram[]> members_;
    std::unique_ptr<float[]> scores_;
    DrawDivisor population_;
};

} // namespace tolvane
