// Scoring that stops early: a candidate is rejected once a partial sum of its
// terms, in any order, shows that its score cannot end below the best; the
// search's order of runs and its reuse of the best's runs must not change
// which candidates are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/partial_score.hpp"
#include "search/stage_search.hpp"
#include "support/plain_search.hpp"

namespace tolvane {
namespace {

using testing::plainStage;
using testing::RecordingSink;

constexpr float INF = std::numeric_limits<float>::infinity();

// The largest double sum of `terms` over the orders tried: as given, sorted
// up, sorted down.
double largestSum(std::vector<double> terms) {
    double largest = 0.0;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) std::sort(terms.begin(), terms.end());
        if (pass == 2) std::reverse(terms.begin(), terms.end());
        double sum = 0.0;
        for (const double term : terms)
            sum += term;
        largest = std::max(largest, sum);
    }
    return largest;
}

TEST(PartialScore, ScoreJustBelowTheBoundIsNeverRejected) {
    // 2^24 + 1 rounds back to 2^24 in float, so the ordered score of 2^24 and
    // forty ones is 2^24 while their real sum is 2^24 + 40: above the next
    // float, 2^24 + 2, which the score is still below.
    std::vector<double> terms{16777216.0};
    terms.resize(41, 1.0);
    const float score = orderedScore(terms.data(), static_cast<int>(terms.size()));
    ASSERT_EQ(score, 16777216.0f);
    const float bound = std::nextafter(score, INF);
    ASSERT_GT(largestSum(terms), static_cast<double>(bound)) << "no near tie to test";
    EXPECT_LT(largestSum(terms), rejectionThreshold(bound));
    EXPECT_LT(score, bound);
    // A tie is no improvement, but only the whole score tells it.
    EXPECT_LT(largestSum(terms), rejectionThreshold(score));
    EXPECT_FALSE(score < score);
}

TEST(PartialScore, NoSumOfTheTermsReachesTheThresholdOfABoundAboveTheScore) {
    // Term sizes from float subnormals to 32-bit errors against a PENALTY,
    // and lengths up to the series' capacity.
    std::mt19937_64 random(20261221);
    std::uniform_int_distribution<int> lengths(1, TargetSeries::CAPACITY);
    std::uniform_int_distribution<int> kinds(0, 5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int rejectedBelow = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<double> terms(static_cast<std::size_t>(lengths(random)));
        for (double& term : terms) {
            switch (kinds(random)) {
            case 0:
                term = 0.0;
                break;
            case 1:
                term = std::floor(unit(random) * 40.0);
                break;
            case 2:
                term = unit(random) * 1e-40;
                break;
            case 3:
                term = 16777216.0 + std::floor(unit(random) * 8.0);
                break;
            case 4:
                term = 9999999.0 + std::floor(unit(random) * 2147483648.0);
                break;
            default:
                term = unit(random) * 1000.0;
                break;
            }
        }
        const float score = orderedScore(terms.data(), static_cast<int>(terms.size()));
        // The smallest bound that the score is below.
        const float bound = std::nextafter(score, INF);
        ASSERT_LT(largestSum(terms), rejectionThreshold(bound)) << "round " << round;
        // Every subset too, whatever the order of its terms.
        std::shuffle(terms.begin(), terms.end(), random);
        double partial = 0.0;
        for (const double term : terms) {
            partial += term;
            ASSERT_LT(partial, rejectionThreshold(bound)) << "round " << round;
        }
        if (score > 0.0f && largestSum(terms) >= rejectionThreshold(score / 2)) ++rejectedBelow;
    }
    // The margin is small enough to reject scores well above the bound.
    EXPECT_GT(rejectedBelow, 15000);
}

TEST(PartialScore, InfiniteBoundRejectsNothingAndZeroBoundEverything) {
    EXPECT_EQ(rejectionThreshold(INF), std::numeric_limits<double>::infinity());
    EXPECT_GT(rejectionThreshold(0.0f), 0.0);
    EXPECT_LE(rejectionThreshold(0.0f), 1.0);
}

struct OracleCase {
    const char* what;
    const char* inputs;
    const char* outputs;
    int stepLimit;
};

// The stage against the plain search loop on many seeds: a wrong early
// rejection, a run order that loses a term or a wrong reuse of the best's runs
// shows as an improvement missed, added or scored differently.
TEST(StageRunScoring, FindsTheImprovementsOfThePlainLoopOnManySeeds) {
    const OracleCase cases[] = {
        {"built-in", "1,2,3,4,5,6,7,8,9,10,11,12,13,", "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,",
         130},
        // Scores just below the first bound, 999999, where floats are 1/16 apart:
        // fractional terms round, and near ties are many.
        {"near the first bound", "1,2,3,4,5,6,7,", "999990,1,0,2,0,3,0,", 130},
        {"short runs", "-3,0,3,7,", "1,1,1,2,", 9},
        {"fifty inputs",
         "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,"
         "32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,",
         "2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,56,58,"
         "60,62,64,66,68,70,72,74,76,78,80,82,84,86,88,90,92,94,96,98,100,",
         60},
    };
    for (const OracleCase& c : cases) {
        ExperimentSettings settings;
        settings.inputSeries = c.inputs;
        settings.outputSeries = c.outputs;
        settings.stepLimit = c.stepLimit;
        settings.attemptsPerStage = 400;
        const TargetSeries series = parseTargetSeries(settings);
        auto run = std::make_unique<StageSearch>(settings, series);
        int improvements = 0;
        for (int size : {5, 25, 60}) {
            for (std::uint32_t seed = 0; seed < 12; ++seed) {
                SCOPED_TRACE(std::string(c.what) + ", size " + std::to_string(size) + ", seed " +
                             std::to_string(seed * 7919));
                RecordingSink recorder;
                run->run(size, seed * 7919, recorder);
                const auto expected = plainStage(settings, series, size, seed * 7919);
                ASSERT_EQ(recorder.entries, expected);
                improvements += static_cast<int>(expected.size());
            }
        }
        EXPECT_GT(improvements, 30) << c.what;
    }
}

} // namespace
} // namespace tolvane
