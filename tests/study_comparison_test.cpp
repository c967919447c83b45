// Tests between variants: the edge cases no sweep shows (the whole-process
// check against scipy and statsmodels is tests/python/test_compare.py).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "study/comparison.hpp"

namespace {

using tolvane::Count;

TEST(StudyComparisonTest, TailProbabilitiesMatchScipy) {
    // Values of scipy.stats (fisher_exact, chi2.sf).
    EXPECT_NEAR(tolvane::fisherExact(Count{41, 400}, Count{10, 400}), 7.837632571840066e-06, 1e-15);
    EXPECT_NEAR(tolvane::fisherExact(Count{0, 5}, Count{5, 5}), 0.007936507936507938, 1e-15);
    EXPECT_DOUBLE_EQ(tolvane::fisherExact(Count{3, 10}, Count{3, 10}), 1.0);
    EXPECT_DOUBLE_EQ(tolvane::fisherExact(Count{0, 10}, Count{0, 10}), 1.0);
    EXPECT_NEAR(tolvane::chiSquareSurvival(3.84, 1), 0.05004352124870519, 1e-13);
    EXPECT_NEAR(tolvane::chiSquareSurvival(120.0, 7) / 7.661246463353007e-23, 1.0, 1e-9);
    EXPECT_NEAR(tolvane::chiSquareSurvival(0.5, 3), 0.9188914116546758, 1e-13);
}

TEST(StudyComparisonTest, NoTestWhereNothingCanDifferAndHolmKeepsOrder) {
    const std::vector<Count> none{{0, 10}, {0, 12}, {0, 9}};
    EXPECT_FALSE(tolvane::chiSquareTest(none).has_value());
    const std::vector<Count> all{{10, 10}, {12, 12}, {9, 9}};
    EXPECT_FALSE(tolvane::chiSquareTest(all).has_value());
    EXPECT_FALSE(tolvane::logRankTest({{{5.0, false}}, {{7.0, false}}}).has_value());
    // Holm: 0.01*4, max(0.04, 0.02*3), 0.03*2 kept at 0.06, min(1, 0.5).
    const std::vector<double> p{0.03, 0.01, 0.5, 0.02};
    const std::vector<double> holm = tolvane::holmAdjusted(p);
    const std::vector<double> want{0.06, 0.04, 0.5, 0.06};
    for (std::size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(holm[i], want[i], 1e-15) << i;
}

TEST(StudyComparisonTest, BootstrapIsFixedByItsSeedAndInfiniteWithoutSuccesses) {
    std::vector<tolvane::SeedSuccess> seeds;
    for (int i = 0; i < 30; ++i)
        seeds.push_back(i % 3 == 0 ? tolvane::SeedSuccess{true, 100 + 10 * i, std::nullopt}
                                   : tolvane::SeedSuccess{false, std::nullopt, 1000});
    const auto a = tolvane::bootstrapIntervals(seeds, 1000);
    const auto b = tolvane::bootstrapIntervals(seeds, 1000);
    const auto other = tolvane::bootstrapIntervals(seeds, 1000, 1000, 2);
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->expectedRunningTime.low, b->expectedRunningTime.low);
    EXPECT_EQ(a->effort.high, b->effort.high);
    EXPECT_NE(a->expectedRunningTime.low, other->expectedRunningTime.low);
    EXPECT_LT(a->firstMedian.low, a->firstMedian.high);
    // One success in 30: many resamples miss it, so the upper end is unbounded.
    std::vector<tolvane::SeedSuccess> rare(30, tolvane::SeedSuccess{false, std::nullopt, 1000});
    rare[4] = tolvane::SeedSuccess{true, 500, std::nullopt};
    const auto unbounded = tolvane::bootstrapIntervals(rare, 1000);
    ASSERT_TRUE(unbounded);
    EXPECT_TRUE(std::isinf(unbounded->expectedRunningTime.high));
    // Without the times of first success there is nothing to resample.
    rare[4].firstSuccess.reset();
    EXPECT_FALSE(tolvane::bootstrapIntervals(rare, 1000).has_value());
}

// The run-time distribution as the charts draw it: one step per attempt where
// it rises (ties together), the share held on to the budget, and the 95%
// Dvoretzky-Kiefer-Wolfowitz band sqrt(ln(2 / 0.05) / 2n) around it, cut at 0
// and 1.
TEST(StudyComparisonTest, DistributionStepsCarryTheirBandWithinZeroAndOne) {
    struct Case {
        std::vector<std::int64_t> firsts;
        std::uint64_t seeds;
        std::vector<tolvane::DistributionStep> steps;
    };
    const double ten = 0.42947;   // n = 10
    const double four = 0.679051; // n = 4
    const std::vector<Case> cases{
        {{3, 3, 7},
         10,
         {{1, 0.0, 0.0, ten},
          {3, 0.2, 0.0, 0.2 + ten},
          {7, 0.3, 0.0, 0.3 + ten},
          {100, 0.3, 0.0, 0.3 + ten}}},
        {{2, 5, 9, 100},
         4,
         {{1, 0, 0, four},
          {2, 0.25, 0, 0.25 + four},
          {5, 0.5, 0, 1},
          {9, 0.75, 0.75 - four, 1},
          {100, 1, 1 - four, 1}}},
        {{}, 0, {{1, 0, 0, 0}, {100, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const auto steps = tolvane::distributionSteps(c.firsts, c.seeds, 1.0, 100);
        ASSERT_EQ(steps.size(), c.steps.size()) << c.seeds;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(std::to_string(c.seeds) + " seeds, step " + std::to_string(k));
            EXPECT_EQ(steps[k].attempt, c.steps[k].attempt);
            EXPECT_DOUBLE_EQ(steps[k].share, c.steps[k].share);
            EXPECT_NEAR(steps[k].low, c.steps[k].low, 1e-5);
            EXPECT_NEAR(steps[k].high, c.steps[k].high, 1e-5);
        }
    }
}

} // namespace
