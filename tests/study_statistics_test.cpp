// The statistics of a study: a stage at a budget, Wilson intervals, quantiles,
// expected running time and computational effort, on cases worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "study/statistics.hpp"

namespace {

using tolvane::Improvement;
using tolvane::SeedSuccess;

const std::vector<Improvement> TRAJECTORY = {{1, 91.0f}, {7, 40.0f}, {30, 2.5f}, {400, 0.0f}};

TEST(StudyStatisticsTest, AStageAtABudgetIsItsLastImprovementByThen) {
    struct Case {
        std::int64_t budget;
        float score;
        std::int32_t attempt;
        int improvements;
    };
    const Case cases[] = {{0, 999999.0f, 0, 0},  {1, 91.0f, 1, 1},   {6, 91.0f, 1, 1},
                          {7, 40.0f, 7, 2},      {399, 2.5f, 30, 3}, {400, 0.0f, 400, 4},
                          {100000, 0.0f, 400, 4}};
    for (const Case& c : cases) {
        const tolvane::StageAt at = tolvane::stageAt(TRAJECTORY, c.budget, 999999.0f);
        EXPECT_EQ(at.score, c.score) << c.budget;
        EXPECT_EQ(at.attempt, c.attempt) << c.budget;
        EXPECT_EQ(at.improvements, c.improvements) << c.budget;
    }
    EXPECT_EQ(tolvane::firstAttemptAtMost(TRAJECTORY, 0.0), 400);
    EXPECT_EQ(tolvane::firstAttemptAtMost(TRAJECTORY, 2.5), 30);
    EXPECT_EQ(tolvane::firstAttemptAtMost(TRAJECTORY, 100.0), 1);
    EXPECT_FALSE(tolvane::firstAttemptAtMost(TRAJECTORY, -1.0).has_value());
    EXPECT_FALSE(tolvane::firstAttemptAtMost({}, 0.0).has_value());
}

TEST(StudyStatisticsTest, WilsonIntervals) {
    struct Case {
        std::uint64_t k, n;
        double low, high;
    };
    // Worked from (k + z^2/2 +- z sqrt(k(n-k)/n + z^2/4)) / (n + z^2), z = 1.959964.
    const Case cases[] = {{0, 10, 0.0, 0.27753280},
                          {5, 10, 0.23659309, 0.76340691},
                          {10, 10, 0.72246720, 1.0},
                          {1, 1000, 0.00017655, 0.00564256},
                          {104, 1000, 0.08657103, 0.12445976}};
    for (const Case& c : cases) {
        const tolvane::Interval interval = tolvane::wilsonInterval(c.k, c.n);
        EXPECT_NEAR(interval.low, c.low, 1e-8) << c.k << "/" << c.n;
        EXPECT_NEAR(interval.high, c.high, 1e-8) << c.k << "/" << c.n;
        EXPECT_GE(interval.low, 0.0);
        EXPECT_LE(interval.high, 1.0);
    }
}

TEST(StudyStatisticsTest, QuantilesAreLinearBetweenPlaces) {
    const std::vector<double> sorted = {1.0, 2.0, 4.0, 8.0, 16.0};
    EXPECT_EQ(tolvane::quantile(sorted, 0.0), 1.0);
    EXPECT_EQ(tolvane::quantile(sorted, 0.5), 4.0);
    EXPECT_EQ(tolvane::quantile(sorted, 0.25), 2.0);
    EXPECT_EQ(tolvane::quantile(sorted, 0.875), 12.0);
    EXPECT_EQ(tolvane::quantile(sorted, 1.0), 16.0);
    const std::vector<double> one = {7.0};
    EXPECT_EQ(tolvane::quantile(one, 0.75), 7.0);
}

TEST(StudyStatisticsTest, ComputationalEffortIsTheLeastAttemptsTimesRuns) {
    // 10 seeds, successes at 100 and 200: P = 0.1 needs ceil(ln 0.01 / ln 0.9)
    // = 44 runs (4400 attempts), P = 0.2 needs 21 (4200).
    auto effort = tolvane::computationalEffort({200, 100}, 10);
    ASSERT_TRUE(effort.has_value());
    EXPECT_EQ(effort->effort, 4200.0);
    EXPECT_EQ(effort->attempt, 200);
    EXPECT_EQ(effort->runs, 21);
    // A late success that doubles P does not pay for its wait: 0.1 at 10
    // needs 44 runs (440), 0.2 at 1000 needs 21 (21000).
    effort = tolvane::computationalEffort({10, 1000}, 10);
    ASSERT_TRUE(effort.has_value());
    EXPECT_EQ(effort->effort, 440.0);
    EXPECT_EQ(effort->attempt, 10);
    // Every seed at the target: one run is enough from the last success on;
    // of equal values the earliest attempt.
    effort = tolvane::computationalEffort({5, 5, 5, 5}, 4);
    ASSERT_TRUE(effort.has_value());
    EXPECT_EQ(effort->effort, 5.0);
    EXPECT_EQ(effort->runs, 1);
    effort = tolvane::computationalEffort({3, 6}, 2); // P(3) = 0.5: 7 runs, 21; P(6) = 1: 6
    ASSERT_TRUE(effort.has_value());
    EXPECT_EQ(effort->effort, 6.0);
    EXPECT_EQ(effort->attempt, 6);
    // No success, no effort.
    EXPECT_FALSE(tolvane::computationalEffort({}, 10).has_value());
}

TEST(StudyStatisticsTest, SuccessFiguresOfSeeds) {
    const std::vector<SeedSuccess> seeds = {
        {true, 10, {}}, {false, {}, {}}, {true, 30, {}}, {false, {}, {}}, {true, 20, {}}};
    const tolvane::SuccessFigures f = tolvane::successFigures(seeds, 100);
    EXPECT_EQ(f.seeds, 5u);
    EXPECT_EQ(f.successes, 3u);
    EXPECT_DOUBLE_EQ(f.rate, 0.6);
    // (10 + 30 + 20 + 2 * 100) / 3.
    EXPECT_DOUBLE_EQ(f.expectedRunningTime, 260.0 / 3.0);
    EXPECT_EQ(f.firstLowerQuartile, 15.0);
    EXPECT_EQ(f.firstMedian, 20.0);
    EXPECT_EQ(f.firstUpperQuartile, 25.0);
    ASSERT_TRUE(f.effort.has_value());
    EXPECT_TRUE(f.timesKnown);

    // A stage that stopped before the budget spent only its attempts.
    const std::vector<SeedSuccess> none = {{false, {}, {}}, {false, {}, 40}};
    const tolvane::SuccessFigures empty = tolvane::successFigures(none, 100);
    EXPECT_EQ(empty.successes, 0u);
    EXPECT_EQ(empty.expectedRunningTime, std::numeric_limits<double>::infinity());
    const std::vector<SeedSuccess> stopped = {{true, 60, {}}, {false, {}, 40}};
    EXPECT_DOUBLE_EQ(tolvane::successFigures(stopped, 100).expectedRunningTime, 100.0);
    EXPECT_FALSE(empty.effort.has_value());
    EXPECT_EQ(empty.interval.low, 0.0);

    // A success whose attempt is not known (an older record) leaves the counts only.
    const std::vector<SeedSuccess> unknown = {{true, {}, {}}, {true, 4, {}}, {false, {}, {}}};
    const tolvane::SuccessFigures counts = tolvane::successFigures(unknown, 100);
    EXPECT_EQ(counts.successes, 2u);
    EXPECT_FALSE(counts.timesKnown);
}

} // namespace
