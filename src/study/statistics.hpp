#pragma once
// Figures of a study of randomised search: how often seeds reach a target
// score within a budget of attempts, with how much uncertainty, and at what
// cost. Pure functions over per-seed outcomes; nothing here reads a file.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvane {

// One improvement of a stage: the attempt that found a lower best, and that best.
struct Improvement {
    std::int32_t attempt = 0;
    float score = 0.0f;
};

// What a stage holds after `budget` attempts: the best score found by then
// (`initialScore` when no attempt improved), the attempt that found it (0 for
// none) and how many improvements came before it. As a stage's first k
// attempts are exactly a stage of k attempts, this is what a stage of `budget`
// attempts ends with.
struct StageAt {
    float score = 0.0f;
    std::int32_t attempt = 0;
    int improvements = 0;
};
StageAt stageAt(std::span<const Improvement> trajectory, std::int64_t budget, float initialScore);

// The first attempt whose best score is at most `target`, or nothing.
std::optional<std::int32_t> firstAttemptAtMost(std::span<const Improvement> trajectory,
                                               double target);

struct Interval {
    double low = 0.0;
    double high = 0.0;
};

// The 95% Wilson score interval of a success rate of k in n (n above 0).
Interval wilsonInterval(std::uint64_t successes, std::uint64_t trials);

// The value at fraction q of `sorted` (not empty), linear between the two
// nearest places: NumPy's and pandas' default.
double quantile(std::span<const double> sorted, double q);

// Koza's computational effort: with P(t) the fraction of the seeds that reach
// the target by attempt t and R(t) = ceil(ln(1 - z) / ln(1 - P(t))) the runs
// needed to reach it with probability z (1 where P(t) = 1), the least t * R(t)
// over t up to the budget, and the least t where it is reached.
struct Effort {
    double effort = 0.0;
    std::int64_t attempt = 0;
    std::int64_t runs = 0;
};
constexpr double EFFORT_CONFIDENCE = 0.99;
// `firstSuccesses` holds the first-success attempts of the seeds that reached
// the target; `seeds` counts every seed. Nothing when no seed reached it.
std::optional<Effort> computationalEffort(std::vector<std::int64_t> firstSuccesses,
                                          std::uint64_t seeds);

// What a set of seeds did at one target and budget.
struct SuccessFigures {
    std::uint64_t seeds = 0;
    std::uint64_t successes = 0;
    double rate = 0.0;
    Interval interval;
    // Attempts spent by all seeds until their success or the budget, over the
    // successes; infinite when there are none.
    double expectedRunningTime = 0.0;
    // Of the attempts of first success.
    double firstLowerQuartile = 0.0;
    double firstMedian = 0.0;
    double firstUpperQuartile = 0.0;
    std::optional<Effort> effort;
    // The attempts of first success, ascending: the run-time distribution
    // is their count by attempt t over the seeds.
    std::vector<std::int64_t> firstSuccesses;
    // False when a seed's attempt of first success is not known (a record
    // without its improvements): then only the counts and the interval hold.
    bool timesKnown = true;
};

// One seed at a target and budget: whether it succeeded, and when, if known.
struct SeedSuccess {
    bool success = false;
    std::optional<std::int64_t> firstSuccess; // when success and known
    // The attempts a seed that did not succeed made: the budget, unless its
    // stage stopped before (at a stop score above the target).
    std::optional<std::int64_t> spent;
};

// Budgets from 1 to `most`, ten to a decade (10^(k/10) rounded, each once),
// and `most` itself: where a curve over the budget is drawn.
std::vector<std::int64_t> budgetGrid(std::int64_t most);

SuccessFigures successFigures(std::span<const SeedSuccess> seeds, std::int64_t budget);

} // namespace tolvane
