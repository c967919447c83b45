#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generation/expression_generator.hpp"
#include "generation/random_source.hpp"
#include "support/generation_checks.hpp"
#include "support/scripted_draws.hpp"

namespace tolvane {
namespace {

using testing::checkExpressionShape;
using testing::drawsWithoutCap;
using testing::ScriptedDraws;
using testing::stateAfter;

constexpr int X_SLOTS = 33;
constexpr int DIGIT_SLOTS = 34;
constexpr int PAREN_SLOTS = 33;

// The pool that 34 digit, 33 x and 33 parenthesis slots give, written out.
std::string standardPool() {
    std::string pool(33, 'x');
    pool += "123456789123456789123456789"
            "1234567";
    for (int i = 0; i < 16; ++i)
        pool += "()";
    pool += "(";
    return pool;
}

std::string poolOf(const ExpressionGenerator& generator) {
    return std::string(generator.pool, ExpressionGenerator::POOL_SLOTS);
}

ExpressionGenerator standardGenerator() {
    ExpressionGenerator generator;
    EXPECT_EQ(generator.fillPool(DIGIT_SLOTS, X_SLOTS, PAREN_SLOTS), 1);
    return generator;
}

// --- fillPool ---------------------------------------------------------------

TEST(FillPool, StandardCountsGiveXsThenDigitsThenAlternatingParentheses) {
    ExpressionGenerator generator;
    ASSERT_EQ(generator.fillPool(DIGIT_SLOTS, X_SLOTS, PAREN_SLOTS), 1);
    const std::string pool = poolOf(generator);
    EXPECT_EQ(pool, standardPool());
    EXPECT_EQ(generator.pool[100], '\0');
    // Spot checks of the layout boundaries.
    EXPECT_EQ(pool[32], 'x');
    EXPECT_EQ(pool[33], '1');
    EXPECT_EQ(pool[66], '7');
    EXPECT_EQ(pool[67], '(');
    EXPECT_EQ(pool[98], ')');
    EXPECT_EQ(pool[99], '(');
}

TEST(FillPool, SingleKindPools) {
    struct Case {
        int digits, xs, parens;
        std::string expected;
    };
    std::string allDigits;
    for (int s = 0; s < 100; ++s)
        allDigits += static_cast<char>('1' + s % 9);
    std::string allParens;
    for (int s = 0; s < 50; ++s)
        allParens += "()";
    const Case cases[] = {
        {100, 0, 0, allDigits},
        {0, 100, 0, std::string(100, 'x')},
        {0, 0, 100, allParens},
    };
    for (const Case& c : cases) {
        ExpressionGenerator generator;
        ASSERT_EQ(generator.fillPool(c.digits, c.xs, c.parens), 1);
        EXPECT_EQ(poolOf(generator), c.expected) << c.digits << "," << c.xs << "," << c.parens;
        EXPECT_EQ(generator.pool[100], '\0');
    }
}

TEST(FillPool, RefillReplacesEverySlot) {
    ExpressionGenerator generator;
    ASSERT_EQ(generator.fillPool(0, 100, 0), 1);
    ASSERT_EQ(generator.fillPool(DIGIT_SLOTS, X_SLOTS, PAREN_SLOTS), 1);
    EXPECT_EQ(poolOf(generator), standardPool());
}

TEST(FillPool, CountsNotAddingUpTo100AreRefusedAndLeaveThePool) {
    const int cases[][3] = {{34, 33, 34}, {33, 33, 33}, {0, 0, 0}, {101, 0, 0}, {50, 50, 1}};
    for (const auto& c : cases) {
        ExpressionGenerator generator = standardGenerator();
        EXPECT_EQ(generator.fillPool(c[0], c[1], c[2]), -1) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_EQ(poolOf(generator), standardPool());
    }
    ExpressionGenerator empty;
    EXPECT_EQ(empty.fillPool(34, 33, 34), -1);
    EXPECT_EQ(poolOf(empty), std::string(100, '\0'));
}

TEST(Clear, SetsExactlyTheGivenLengthToNul) {
    char buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    ExpressionGenerator::clear(buffer, 0);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    ExpressionGenerator::clear(buffer, 4);
    EXPECT_EQ(std::string(buffer, 6), std::string("\0\0\0\0ef", 6));
}

// --- generate from scripted draws -------------------------------------------

struct ScriptCase {
    const char* name;
    int lengthBound;
    std::vector<int> draws;
    std::string expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptedExpression : public ::testing::TestWithParam<ScriptCase> {};

// Every scripted draw is used, none more.
TEST_P(ScriptedExpression, GivesTheExpectedTextFromExactlyTheseDraws) {
    const ScriptCase& c = GetParam();
    ExpressionGenerator generator = standardGenerator();
    ScriptedDraws random(c.draws);
    generator.generate(c.lengthBound, X_SLOTS, DIGIT_SLOTS, random);
    EXPECT_EQ(std::string(generator.text), c.expected);
    EXPECT_EQ(random.left(), 0u);
    EXPECT_EQ(random.overdrawn(), 0) << "drew more than the script";
    const std::size_t length = c.expected.size();
    for (std::size_t i = length; i < ExpressionGenerator::TEXT_SIZE; ++i)
        ASSERT_EQ(generator.text[i], '\0') << "at " << i;
}

std::vector<int> repeated(int draw, int times) {
    return std::vector<int>(static_cast<std::size_t>(times), draw);
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::string OPEN20(20, '(');
const std::string CLOSE20(20, ')');

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptedExpression,
    ::testing::Values(
        // The three worked examples.
        ScriptCase{"OperandFirstTwoOperators", 2, {5, 40, 2, 50, 70, 0, 10}, "x*9+x"},
        ScriptCase{"ParenthesisFirstOneOperator", 2, {67, 99, 35, 68, 3, 0}, "((3)/x)"},
        ScriptCase{"CloseParenPickOpensAGroup", 2, {33, 10, 1, 68, 20, 0, 0, 66}, "1-(x+7)"},
        // The final pick is modulo 67 (32767 % 67 = 4, an "x"; modulo 100 it
        // would be "("); operators are the draw modulo 4 (32764 "+", 32765 "-").
        ScriptCase{
            "FinalPickAndOperatorsFromLargeDraws", 2, {5, 0, 32764, 33, 0, 32765, 32767}, "x+1-x"},
        // A closing check that finds "(" closes nothing.
        ScriptCase{"ClosingCheckOnOpenParenSlot", 2, {67, 5, 99, 0, 33}, "(x+1)"},
        // Length bounds 0 and 1: one pass, one operator.
        ScriptCase{"LengthBoundZero", 0, {5, 70, 1, 100}, "x-1"},
        ScriptCase{"LengthBoundOne", 1, {50, 0, 3, 0}, "9/x"},
        // At 20 open groups a parenthesis pick ("(" in slot 99) is followed by
        // an operand pick modulo 67: 199 % 67 = 65, the digit 6 (modulo 100 it
        // would be "(" again). The closing check then closes one group; the
        // rest close at the end.
        ScriptCase{"CapOfTwentyOpenGroups", 2, concat({repeated(67, 20), {99, 199, 68, 3, 5}}),
                   OPEN20 + "6)/x" + std::string(19, ')')},
        // The longest text for L = 2, 45 characters: operand and operator, then
        // 20 groups opened in the second pass; ")" picked at the cap (68), then
        // the operand pick 168 % 67 = 34, the digit 2.
        ScriptCase{"LongestTextForBoundTwo", 2,
                   concat({{5, 0, 0}, repeated(67, 20), {68, 168, 0, 2, 5}}),
                   "x+" + OPEN20 + "2*x" + CLOSE20}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(GenerateExpression, ReplacesTheWholePreviousText) {
    ExpressionGenerator generator = standardGenerator();
    const std::vector<int> longScript = concat({{5, 0, 0}, repeated(67, 20), {68, 168, 0, 2, 5}});
    ScriptedDraws longDraws(longScript);
    generator.generate(2, X_SLOTS, DIGIT_SLOTS, longDraws);
    ASSERT_EQ(std::strlen(generator.text), 45u);
    const std::vector<int> shortScript{5, 40, 2, 50, 70, 0, 10};
    ScriptedDraws shortDraws(shortScript);
    generator.generate(2, X_SLOTS, DIGIT_SLOTS, shortDraws);
    EXPECT_EQ(std::string(generator.text), "x*9+x");
    for (int i = 5; i < ExpressionGenerator::TEXT_SIZE; ++i)
        ASSERT_EQ(generator.text[i], '\0') << i;
}

// --- properties of many generated texts ---------------------------------------

struct Observed {
    int texts = 0;
    int startingWithParen = 0;
    int maxDepth = 0;
};

// Generates `count` texts from `seed` and checks each one's shape, operator
// count, length and the number of draws it consumed.
Observed generateAndCheck(int lengthBound, std::uint32_t seed, int count) {
    ExpressionGenerator generator = standardGenerator();
    RandomSource random;
    random.seed(seed);
    Observed seen;
    for (int i = 0; i < count; ++i) {
        const RandomSource before = random;
        generator.generate(lengthBound, X_SLOTS, DIGIT_SLOTS, random);
        const std::string text = generator.text;
        const auto shape = checkExpressionShape(text);
        EXPECT_EQ(shape.fault, "");
        EXPECT_EQ(text.find('0'), std::string::npos) << text;
        EXPECT_LE(shape.maxDepth, ExpressionGenerator::MAX_OPEN_GROUPS) << text;
        EXPECT_LE(text.size(), static_cast<std::size_t>(lengthBound + 43)) << text;
        const bool parenFirst = text[0] == '(';
        if (lengthBound == 2) {
            EXPECT_EQ(shape.operators, parenFirst ? 1 : 2) << text;
            EXPECT_GE(text.size(), 5u) << text;
            EXPECT_LE(text.size(), 45u) << text;
        } else if (lengthBound < 2) {
            EXPECT_EQ(shape.operators, 1) << text;
        } else {
            EXPECT_GE(shape.operators, 1) << text;
        }
        // Random texts never come near the cap, so no pick there adds a draw.
        if (shape.maxDepth < ExpressionGenerator::MAX_OPEN_GROUPS) {
            EXPECT_EQ(random.state(), stateAfter(before, drawsWithoutCap(shape))) << text;
        }
        if (::testing::Test::HasFailure()) break;
        ++seen.texts;
        seen.startingWithParen += parenFirst ? 1 : 0;
        if (shape.maxDepth > seen.maxDepth) seen.maxDepth = shape.maxDepth;
    }
    return seen;
}

TEST(GenerateExpression, BoundTwoTextsHaveTwoOperatorsOrOneAfterALeadingParenthesis) {
    for (std::uint32_t seed : {0u, 1u, 20240601u}) {
        const Observed seen = generateAndCheck(2, seed, 20000);
        ASSERT_EQ(seen.texts, 20000) << "seed " << seed;
        // Both beginnings occur (a first pick hits a parenthesis slot 33
        // times in 100), so both operator rules were exercised.
        EXPECT_GT(seen.startingWithParen, 4000);
        EXPECT_LT(seen.startingWithParen, 16000);
    }
}

TEST(GenerateExpression, BoundsZeroAndOneGiveOneOperator) {
    for (int bound : {0, 1}) {
        const Observed seen = generateAndCheck(bound, 77u, 20000);
        EXPECT_EQ(seen.texts, 20000) << "L = " << bound;
    }
}

TEST(GenerateExpression, LargerBoundsStayWellFormedAndWithinBoundPlus43) {
    for (int bound : {3, 10, 40}) {
        const Observed seen = generateAndCheck(bound, 5u, 5000);
        EXPECT_EQ(seen.texts, 5000) << "L = " << bound;
    }
}

// A pool of 98 parenthesis slots drives the open groups to the cap over and
// over; the cap must hold and every text must still be balanced.
TEST(GenerateExpression, OpenGroupsNeverExceedTwentyInAParenthesisHeavyPool) {
    ExpressionGenerator generator;
    ASSERT_EQ(generator.fillPool(1, 1, 98), 1); // slot 0 "x", slot 1 "1"
    RandomSource random;
    random.seed(99u);
    int reachedCap = 0;
    for (int i = 0; i < 5000; ++i) {
        generator.generate(2, 1, 1, random);
        const std::string text = generator.text;
        const auto shape = checkExpressionShape(text);
        ASSERT_EQ(shape.fault, "");
        ASSERT_LE(shape.maxDepth, 20) << text;
        ASSERT_LE(text.size(), 45u) << text;
        if (shape.maxDepth == 20) ++reachedCap;
    }
    EXPECT_GT(reachedCap, 100); // the cap was really met, not just approached
}

} // namespace
} // namespace tolvane
