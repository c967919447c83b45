#pragma once
// Tests between variants of a study (sets of seeds run with other settings)
// and the uncertainty of single figures: pure functions over per-seed
// outcomes, each with the name of its method.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "study/statistics.hpp"

namespace tolvane {

// The probability that a chi-square variable of `degrees` degrees of freedom
// exceeds `x` (the upper regularised incomplete gamma function Q(df/2, x/2)).
double chiSquareSurvival(double x, double degrees);

// The probability that a standard normal variable exceeds `z`.
double normalSurvival(double z);

// Success counts of one variant.
struct Count {
    std::uint64_t successes = 0;
    std::uint64_t trials = 0;
    // The share of successes, 0 with no trial.
    double rate() const {
        return trials == 0 ? 0.0 : static_cast<double>(successes) / static_cast<double>(trials);
    }
};

// Fisher's exact test of two success rates, two-sided: the probability under
// equal rates, given the margins, of a table no more likely than the one
// seen (tables within a relative 1e-7 of its probability count as equally
// likely).
double fisherExact(Count a, Count b);

struct ChiSquare {
    double statistic = 0.0;
    int degrees = 0;
    double p = 1.0;
};

// Pearson's chi-square test of equal success rates over two or more
// variants (the table of successes and failures, no continuity correction).
// Nothing when no variant has a success, or every trial is one.
std::optional<ChiSquare> chiSquareTest(std::span<const Count> variants);

// One seed of a variant as a survival time: the attempt of its first
// success (`event`) or the attempts it made without one (censored).
struct SurvivalTime {
    double time = 0.0;
    bool event = false;
};

// The log-rank test of equal run-time distributions over two or more
// variants, the runs that failed censored at the attempts they made (their
// budget): chi-square with variants - 1 degrees of freedom. Nothing when no
// run has an event.
std::optional<ChiSquare> logRankTest(const std::vector<std::vector<SurvivalTime>>& variants);

struct MannWhitney {
    double u = 0.0;   // of the first sample: pairs where it is the larger, ties half
    double p = 1.0;   // two-sided, normal approximation with ties and continuity correction
    double a12 = 0.5; // Vargha-Delaney: P(first < second) + P(equal) / 2
};

// The Mann-Whitney U test of two samples of scores (neither empty). A12 is
// the probability that a score of the first is lower (better) than one of
// the second, ties counted half.
MannWhitney mannWhitney(std::span<const double> first, std::span<const double> second);

// Holm's step-down adjustment of p-values for testing them all at once, in
// the order given.
std::vector<double> holmAdjusted(std::span<const double> p);

// A simultaneous 95% band for a distribution function estimated from `seeds`
// runs (Dvoretzky-Kiefer-Wolfowitz): each value plus and minus this, held
// within 0 and 1.
double distributionBandHalfWidth(std::uint64_t seeds);

// The run-time distribution of `seeds` runs whose first successes are
// `firstSuccesses` (ascending) as steps: at each attempt where it rises, the
// share of runs that succeeded by then, with its simultaneous 95% band
// (distributionBandHalfWidth, held within 0 and 1). The first step is at
// attempt `from` with the share 0; the last at `budget`, where the share holds.
struct DistributionStep {
    double attempt = 0.0;
    double share = 0.0;
    double low = 0.0;
    double high = 0.0;
};
std::vector<DistributionStep> distributionSteps(std::span<const std::int64_t> firstSuccesses,
                                                std::uint64_t seeds, double from,
                                                std::int64_t budget);

// Percentile bootstrap intervals (95%, from the 2.5% and 97.5% quantiles of
// the resampled figures): the seeds drawn with replacement, as many as
// there are, `resamples` times, by a SplitMix64 generator started at `seed`
// (draw i of a resample picks seed floor(x * n / 2^64) of the n for the
// generator's next x). A resample whose figure does not exist (no success)
// counts it infinite.
constexpr int BOOTSTRAP_RESAMPLES = 1000;
constexpr std::uint64_t BOOTSTRAP_SEED = 1;
struct BootstrapIntervals {
    Interval expectedRunningTime;
    Interval effort;
    Interval firstMedian;
};
std::optional<BootstrapIntervals> bootstrapIntervals(std::span<const SeedSuccess> seeds,
                                                     std::int64_t budget,
                                                     int resamples = BOOTSTRAP_RESAMPLES,
                                                     std::uint64_t seed = BOOTSTRAP_SEED);

} // namespace tolvane
