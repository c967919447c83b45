// Evaluating compiled expressions: the order of the passes, float rounding of
// quotients and products, the double-precision additive chain, division by
// zero and recovery from it, and the group values left in the record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expression/compiled_expression.hpp"
#include "support/expression_records.hpp"

namespace tolvane {
namespace {

using testing::bitsOf;
using testing::compileText;
using testing::freshRecord;

struct EvaluationCase {
    std::string text;
    float x;
    float expected;
    std::string why;
};

TEST(EvaluateTest, ResultsToTheBit) {
    const float justAbove1_8 = std::nextafter(1.8f, 2.0f);
    const std::vector<EvaluationCase> cases = {
        {"x", 4.0f, 4.0f, "a lone operand"},
        {"8/2/2", 0.0f, 2.0f, "divisions from left to right"},
        {"10-2-3", 0.0f, 5.0f, "subtractions from left to right"},
        {"1+2*3", 0.0f, 7.0f, "products before sums"},
        {"3*3/5", 0.0f, justAbove1_8, "3 times the rounded quotient 3/5"},
        {"x+1-1", 0.1f, 0.1f, "the sum is carried in double"},
        {"-x", 3.0f, -3.0f, "a leading minus"},
        {"(x+1)*2", 3.0f, 8.0f, "a group's value read through its label"},
        // 16777216 + 1 + 1 is 16777216 when summed in float, 16777218 in double.
        {"16777216+1+1", 0.0f, 16777218.0f, "the sum is carried in double"},
        // 4097 * 4097 = 16785409 is rounded to the float 16785408 before the sum.
        {"x*x-16785408", 4097.0f, 0.0f, "a product is rounded to float"},
        // Both quotients first, each rounded to float, then the products.
        {"7*x/3*4/5", 2.0f, 7.0f * (2.0f / 3.0f) * (4.0f / 5.0f),
         "each quotient becomes a factor of the product"},
        {"1-x*2/4", 6.0f, -2.0f, "divisions, then products, then the sum"},
        {"12.5*2", 0.0f, 25.0f, "a number of several characters"},
        {".5+x", 1.0f, 1.5f, "a number beginning with a point"},
        {"1.2.3*10", 0.0f, 1.2f * 10.0f, "the leading numeric part of 1.2.3"},
        {".+x", 2.0f, 2.0f, "a lone point reads as 0"},
        {"2^3", 0.0f, 2.0f, "^ drops the operand behind it"},
        {"5+2^3*4", 0.0f, 7.0f, "^ drops the product behind it"},
        {"x*x", 1e30f, std::numeric_limits<float>::infinity(), "overflow gives infinity"},
        {"x*x", 1e-30f, 0.0f, "underflow gives zero"},
        {"x/x", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
         "inf/inf is NaN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.x) + ": " + c.why);
        auto record = freshRecord();
        compileText(*record, c.text);
        const float result = record->evaluate(c.x, 0.0f);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result));
        } else {
            EXPECT_EQ(bitsOf(result), bitsOf(c.expected)) << result << " vs " << c.expected;
        }
        EXPECT_EQ(record->error, 0);
    }
}

TEST(EvaluateTest, ThreeTimesThreeFifthsIsNotNineFifths) {
    auto record = freshRecord();
    compileText(*record, "3*3/5");
    const float result = record->evaluate(0.0f, 0.0f);
    EXPECT_GT(result, 1.8f);
    EXPECT_NE(bitsOf(result), bitsOf(9.0f / 5.0f));
}

TEST(EvaluateTest, XPlusOneMinusOneKeepsTheNearestFloatToOneTenth) {
    auto record = freshRecord();
    compileText(*record, "x+1-1");
    const float result = record->evaluate(0.1f, 0.0f);
    EXPECT_EQ(bitsOf(result), 0x3DCCCCCDu);                  // 0.100000001...
    EXPECT_NE(bitsOf(result), bitsOf((0.1f + 1.0f) - 1.0f)); // 0.100000024 in float
}

TEST(EvaluateTest, YIsTheSecondArgument) {
    auto record = freshRecord();
    compileText(*record, "x-y");
    EXPECT_EQ(record->evaluate(5.0f, 3.0f), 2.0f);
    EXPECT_EQ(record->evaluate(3.0f, 5.0f), -2.0f);
}

TEST(EvaluateTest, DivisionByZeroSetsErrorAndYieldsZero) {
    struct Case {
        std::string text;
        float x;
    };
    const std::vector<Case> cases = {
        {"1/x", 0.0f},
        {"1/x", -0.0f},
        {"1/x", std::numeric_limits<float>::quiet_NaN()},    // a NaN divisor counts as zero
        {"1/(x-x)", std::numeric_limits<float>::infinity()}, // inf - inf is NaN
        {"1/(x-x)", 5.0f},
        {"2^8/x", 0.0f}, // under "^" the division still runs
        {"x*0/x+1", 0.0f},
        {"1/x*x", 0.0f}, // the divisor is x, not x*x
        {"x/a", 1.0f},   // an unknown operand reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.x));
        auto record = freshRecord();
        compileText(*record, c.text, 1.0f);
        const float result = record->evaluate(c.x, 0.0f);
        EXPECT_EQ(bitsOf(result), bitsOf(0.0f));
        EXPECT_EQ(record->error, 1);
    }
}

TEST(EvaluateTest, AFailedInnerGroupReadsAsZeroAndLaterGroupsStillRun) {
    auto record = freshRecord();
    compileText(*record, "(1/x)+5");
    EXPECT_EQ(bitsOf(record->evaluate(0.0f, 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 1);
    EXPECT_EQ(bitsOf(record->values[0]), bitsOf(0.0f));
    EXPECT_EQ(record->values[1], 5.0f);

    // The right-hand factor fails; the left-hand one is still computed.
    compileText(*record, "(x+2)*(1/(x-1))");
    EXPECT_EQ(bitsOf(record->evaluate(1.0f, 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 1);
    EXPECT_EQ(bitsOf(record->values[0]), bitsOf(0.0f)); // x-1
    EXPECT_EQ(bitsOf(record->values[1]), bitsOf(0.0f)); // 1/(x-1)
    EXPECT_EQ(record->values[2], 3.0f);                 // x+2
    EXPECT_EQ(bitsOf(record->values[3]), bitsOf(0.0f)); // 3 * 0
}

TEST(EvaluateTest, ErrorIsClearedAtTheNextEvaluation) {
    auto record = freshRecord();
    compileText(*record, "1/x");
    record->evaluate(0.0f, 0.0f);
    ASSERT_EQ(record->error, 1);
    EXPECT_EQ(record->evaluate(2.0f, 0.0f), 0.5f);
    EXPECT_EQ(record->error, 0);
    // And failing again after a success.
    EXPECT_EQ(bitsOf(record->evaluate(-0.0f, 0.0f)), bitsOf(0.0f));
    EXPECT_EQ(record->error, 1);
}

TEST(EvaluateTest, GroupValuesAreStoredAsFloats) {
    auto record = freshRecord();
    compileText(*record, "((x+1)*(2-x))/3");
    EXPECT_EQ(bitsOf(record->evaluate(0.5f, 0.0f)), bitsOf(0.75f));
    EXPECT_EQ(record->values[0], 1.5f); // 2-x
    EXPECT_EQ(record->values[1], 1.5f); // x+1
    EXPECT_EQ(record->values[2], 2.25f);
    EXPECT_EQ(record->values[3], 0.75f);

    // The additive chain is rounded once, when the group is stored: 0.1 + 0.2 in
    // double, then to float, is the float nearest 0.3.
    compileText(*record, "x+y");
    EXPECT_EQ(bitsOf(record->evaluate(0.1f, 0.2f)),
              bitsOf(static_cast<float>(static_cast<double>(0.1f) + static_cast<double>(0.2f))));
}

TEST(EvaluateTest, RepeatedEvaluationGivesTheSameResult) {
    auto record = freshRecord();
    compileText(*record, "((x+1)*(2-x))/(3+(x*4/2))-5*6");
    for (float x : {0.0f, 1.5f, -7.25f, 1e20f}) {
        const float first = record->evaluate(x, 0.0f);
        EXPECT_EQ(bitsOf(record->evaluate(x, 0.0f)), bitsOf(first)) << "x = " << x;
    }
}

} // namespace
} // namespace tolvane
