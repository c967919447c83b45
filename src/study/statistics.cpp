/*
 * Turns the raw outcomes of seeds into the figures of a study: a stage's state at a budget,
 * success rates with intervals, quantiles, running time and computational effort. successFigures
 * ties most of it together: it gathers first successes and attempts spent in one pass, then calls
 * wilsonInterval, quantile and computationalEffort on them. Those helpers leave some preconditions
 * to their callers, such as sorted, non-empty input for quantile and at least one trial for the
 * interval.
 */
#include "study/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

// Relies on the trajectory being in ascending order of attempts, as it stops at the first step
// past the budget; a step exactly at the budget counts. With no step in reach the initial score
// stands at attempt 0.
StageAt stageAt(std::span<const Improvement> trajectory, std::int64_t budget, float initialScore) {
    StageAt at{initialScore, 0, 0};
    for (const Improvement& step : trajectory) {
        if (step.attempt > budget) break;
        at.score = step.score;
        at.attempt = step.attempt;
        ++at.improvements;
    }
    return at;
}

std::optional<std::int32_t> firstAttemptAtMost(std::span<const Improvement> trajectory,
                                               double target) {
    for (const Improvement& step : trajectory)
        if (static_cast<double>(step.score) <= target) return step.attempt;
    return std::nullopt;
}

// Needs at least one trial, as it divides by the count. Unlike the plain normal interval it keeps
// a width at the extremes: 0 of 10 gives about 0 to 0.278. The limits absorb rounding past 0 and
// 1.
Interval wilsonInterval(std::uint64_t successes, std::uint64_t trials) {
    // z for a two-sided 95% interval: the 0.975 quantile of the normal law.
    constexpr double Z = 1.959963984540054;
    const auto n = static_cast<double>(trials);
    const double p = static_cast<double>(successes) / n;
    const double z2 = Z * Z;
    const double centre = (p + z2 / (2.0 * n)) / (1.0 + z2 / n);
    const double half = Z / (1.0 + z2 / n) * std::sqrt(p * (1.0 - p) / n + z2 / (4.0 * n * n));
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

double quantile(std::span<const double> sorted, double q) {
    // The place falls between two neighbours and is interpolated: for {10, 20, 40} and q = 0.75 it
    // is 1.5, giving 30. The list must not be empty, or the size less one wraps.
    const double place = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(place));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double fraction = place - static_cast<double>(below);
    const double low = sorted[below];
    const double high = sorted[above];
    // A whole place returns its value directly, which also avoids multiplying an infinite
    // difference by zero.
    return fraction == 0.0 ? low : low + (high - low) * fraction;
}

std::optional<Effort> computationalEffort(std::vector<std::int64_t> firstSuccesses,
                                          std::uint64_t seeds) {
    if (firstSuccesses.empty() || seeds == 0) return std::nullopt;
    std::sort(firstSuccesses.begin(), firstSuccesses.end());
    // P(t) only rises at a first success, and t * R(t) grows with t while
    // P(t) stays, so the least value lies at one of those attempts.
    const double logMiss = std::log(1.0 - EFFORT_CONFIDENCE);
    std::optional<Effort> best;
    for (std::size_t i = 0; i < firstSuccesses.size(); ++i) {
        // Among equal attempts the last is used, because i + 1 then counts every success reached
        // by t.
        if (i + 1 < firstSuccesses.size() && firstSuccesses[i + 1] == firstSuccesses[i]) continue;
        const std::int64_t t = firstSuccesses[i];
        const double p = static_cast<double>(i + 1) / static_cast<double>(seeds);
        // A share of 1 needs one run; the formula would divide by the logarithm of zero and give
        // none.
        const double runs = p >= 1.0 ? 1.0 : std::ceil(logMiss / std::log(1.0 - p));
        const double effort = static_cast<double>(t) * runs;
        // The strict comparison keeps the earliest attempt among equal efforts.
        if (!best || effort < best->effort)
            best = Effort{effort, t, static_cast<std::int64_t>(runs)};
    }
    return best;
}

std::vector<std::int64_t> budgetGrid(std::int64_t most) {
    std::vector<std::int64_t> grid;
    for (int k = 0;; ++k) {
        // Ten points a decade, whose rounding repeats small values, hence the check below. A most
        // of 10 gives 1, 2, 3, 4, 5, 6, 8, 10; a most of 1 or less gives just itself.
        const auto budget = static_cast<std::int64_t>(std::llround(std::pow(10.0, k / 10.0)));
        if (budget >= most) break;
        if (grid.empty() || grid.back() != budget) grid.push_back(budget);
    }
    grid.push_back(most);
    return grid;
}

SuccessFigures successFigures(std::span<const SeedSuccess> seeds, std::int64_t budget) {
    SuccessFigures figures;
    figures.seeds = seeds.size();
    std::vector<std::int64_t> firsts;
    double spent = 0.0;
    for (const SeedSuccess& seed : seeds) {
        if (!seed.success) {
            spent += static_cast<double>(seed.spent.value_or(budget));
            continue;
        }
        ++figures.successes;
        if (!seed.firstSuccess) {
            // One success without its attempt makes the sum of costs incomplete, so the figures
            // built on times are left unset, while rate and interval still hold.
            figures.timesKnown = false;
            continue;
        }
        firsts.push_back(*seed.firstSuccess);
        spent += static_cast<double>(*seed.firstSuccess);
    }
    std::sort(firsts.begin(), firsts.end());
    figures.firstSuccesses = firsts;
    if (figures.seeds == 0) return figures;
    figures.rate = static_cast<double>(figures.successes) / static_cast<double>(figures.seeds);
    figures.interval = wilsonInterval(figures.successes, figures.seeds);
    if (!figures.timesKnown) return figures;
    figures.expectedRunningTime = figures.successes == 0
                                      ? std::numeric_limits<double>::infinity()
                                      : spent / static_cast<double>(figures.successes);
    if (!firsts.empty()) {
        std::vector<double> sorted(firsts.begin(), firsts.end());
        std::sort(sorted.begin(), sorted.end());
        figures.firstLowerQuartile = quantile(sorted, 0.25);
        figures.firstMedian = quantile(sorted, 0.5);
        figures.firstUpperQuartile = quantile(sorted, 0.75);
    }
    // Moving firsts is fine at this point, since figures already has its own copy and nothing
    // reads the vector afterwards.
    figures.effort = computationalEffort(std::move(firsts), figures.seeds);
    return figures;
}

} // namespace tolvane
