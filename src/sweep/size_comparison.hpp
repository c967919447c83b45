#pragma once
// Stage sizes compared within each variant: whether the success rates and
// run-time distributions of a set of sizes differ, at every target and
// budget of a study.

#include <optional>
#include <string>
#include <vector>

#include "study/comparison.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

// One test of a set of sizes for one variant, target and budget.
struct SizeComparison {
    std::size_t variant = 0;
    double target = 0.0;
    std::int64_t budget = 0;
    std::vector<int> sizes;    // ascending, each with seeds
    std::vector<Count> counts; // per size
    // Pearson's chi-square of the sizes' successes and failures; nothing
    // where no size has a success (or every seed is one).
    std::optional<ChiSquare> success;
    // The log-rank test of the sizes' run-time distributions, failed runs
    // censored at the attempts they made; nothing without a success or
    // without the records' improvements.
    std::optional<ChiSquare> logRank;
};

// Reads a set of stage sizes: sizes and ranges of them ("15-60", "5,10",
// "5..20,30"). Fails (status 2) with one line naming what is no stage size.
Result<std::vector<int>> parseStageSizes(const std::string& text);

// Each set of `sets` compared in every variant, at each target and budget
// (by variant, then set, then target, then budget). Sizes that a variant's
// sweeps did not run are left out of its tests; a set needs two sizes.
std::vector<SizeComparison> compareSizes(const VariantComparison& comparison,
                                         const std::vector<std::vector<int>>& sets);

// The answer in words: whether the sizes differ, by which test, and where
// the most and fewest successes are.
std::string sizeAnswerText(const VariantComparison& comparison, const SizeComparison& test);

// As text: per test a line of its counts and p-values, then its answer.
std::string sizeComparisonTable(const VariantComparison& comparison,
                                const std::vector<SizeComparison>& tests);

// As JSON Lines: one size_comparison record per test.
std::string sizeComparisonJsonl(const VariantComparison& comparison,
                                const std::vector<SizeComparison>& tests);

} // namespace tolvane
