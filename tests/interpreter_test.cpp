// Running programs: assignments and jumps, the variable that x stands for,
// the step limit, and the three ways a run fails with PENALTY.
#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "program/program.hpp"
#include "support/program_builder.hpp"

namespace tolvane {
namespace {

using testing::assign;
using testing::compiledProgramOf;
using testing::jumpIf;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

TEST(InterpreterTest, AssignmentsReadTheirInputVariableWhenTheyExecute) {
    auto doubling = compiledProgramOf({assign('Y', 'X', "x+x")});
    EXPECT_EQ(doubling->run(3.0f), 6.0f);

    // The second instruction sees the X that the first one set.
    auto twoSteps = compiledProgramOf({assign('X', 'X', "x+1"), assign('Y', 'X', "x+x")});
    EXPECT_EQ(twoSteps->run(5.0f), 12.0f);

    auto throughZ = compiledProgramOf({assign('Z', 'X', "x*3"), assign('Y', 'Z', "x+1")});
    EXPECT_EQ(throughZ->run(2.0f), 7.0f);
}

TEST(InterpreterTest, WithoutAnAssignmentToYTheResultIsZero) {
    auto program = compiledProgramOf(
        {assign('X', 'X', "x*2"), assign('Z', 'X', "x+1"), assign('W', 'Z', "5")});
    for (float input : {1.0f, -3.0f, 7.5f})
        EXPECT_EQ(program->run(input), 0.0f) << input;
}

TEST(InterpreterTest, EveryRunStartsWithFreshVariables) {
    // If Y survived a run, the second call would give 2.
    auto counter = compiledProgramOf({assign('Y', 'Y', "x+1")});
    EXPECT_EQ(counter->run(9.0f), 1.0f);
    EXPECT_EQ(counter->run(9.0f), 1.0f);
    // W and Z start at 0 whatever the input.
    for (char variable : {'W', 'Z'}) {
        auto program = compiledProgramOf({assign('Y', variable, "x")});
        EXPECT_EQ(program->run(4.0f), 0.0f) << variable;
        EXPECT_EQ(program->run(-2.0f), 0.0f) << variable;
    }
}

TEST(InterpreterTest, TheSymbolYIsZero) {
    auto program = compiledProgramOf({assign('Y', 'X', "x+y+3")});
    EXPECT_EQ(program->run(2.0f), 5.0f);
}

TEST(InterpreterTest, AJumpToItselfRunsIntoTheStepLimit) {
    auto forever = compiledProgramOf({jumpIf('Y', '=', 'X', "1-1", 1)});
    EXPECT_EQ(forever->run(1.0f), PENALTY);
    auto ended = compiledProgramOf({jumpIf('Y', '=', 'X', "1-1", 0)});
    EXPECT_EQ(ended->run(1.0f), 0.0f);
}

// 1: Y = Y+1; 2: if( Y < 65 ) goto 1; runs the pair 65 times, 130 steps, and
// falls through with Y = 65. One more instruction behind it is step 131.
TEST(InterpreterTest, StepLimitAllowsExactly130Instructions) {
    const Instruction increment = assign('Y', 'Y', "x+1");
    const Instruction loop = jumpIf('Y', '<', 'X', "8*8+1", 1);
    const Instruction tail = assign('Z', 'X', "1");

    auto exactly130 = compiledProgramOf({increment, loop});
    EXPECT_EQ(exactly130->run(0.0f), 65.0f);

    auto step131 = compiledProgramOf({increment, loop, tail});
    EXPECT_EQ(step131->run(0.0f), PENALTY);

    auto limit131 = compiledProgramOf({increment, loop, tail}, 131);
    EXPECT_EQ(limit131->run(0.0f), 65.0f);
}

TEST(InterpreterTest, DivisionByZeroFailsOnlyWhenItsInstructionExecutes) {
    // 1: if( X > 1-1 ) goto 3; 2: Y = 1/W; 3: Y = X
    auto program = compiledProgramOf(
        {jumpIf('X', '>', 'X', "1-1", 3), assign('Y', 'W', "1/x"), assign('Y', 'X', "x")});
    EXPECT_EQ(program->run(5.0f), 5.0f);     // jumps over the division
    EXPECT_EQ(program->run(-5.0f), PENALTY); // W is 0 at the start of the run

    auto inJump = compiledProgramOf({jumpIf('Y', '=', 'X', "2/x", 0), assign('Y', 'X', "x")});
    EXPECT_EQ(inJump->run(0.0f), PENALTY);
    EXPECT_EQ(inJump->run(4.0f), 4.0f); // the error of the failed run is gone
}

// x*x*x overflows at 1e13, so the divisor inf - inf is NaN, which fails like a
// zero divisor. The group's value itself would drop out behind "^".
TEST(InterpreterTest, ANaNDivisorFailsTheRun) {
    auto program = compiledProgramOf({assign('Y', 'X', "2^(1/(x*x*x-x*x*x))")});
    EXPECT_EQ(program->run(1e13f), PENALTY);
    EXPECT_EQ(program->run(3.0f), PENALTY); // a zero divisor
}

TEST(InterpreterTest, ValuesMustLieStrictlyInsideThePenaltyRange) {
    struct Case {
        std::string expression;
        float input;
        float expected;
    };
    const std::vector<Case> cases = {
        {"9999999", 0.0f, PENALTY},    {"0-9999999", 0.0f, PENALTY},
        {"9999998", 0.0f, 9999998.0f}, {"0-9999998", 0.0f, -9999998.0f},
        {"x*3", 3333333.0f, PENALTY},  {"x*3", 3333332.0f, 9999996.0f},
        {"x", 1e30f, PENALTY},         {"x", -Inf, PENALTY},
        {"x", NaN, PENALTY},           {"x-x", Inf, PENALTY}, // inf - inf is NaN
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression + " at " + std::to_string(c.input));
        auto program = compiledProgramOf({assign('Y', 'X', c.expression.c_str())});
        EXPECT_EQ(std::bit_cast<std::uint32_t>(program->run(c.input)),
                  std::bit_cast<std::uint32_t>(c.expected));
    }
}

TEST(InterpreterTest, RangeTestAppliesToJumpsAndOnlyToExpressionValues) {
    auto jump = compiledProgramOf({jumpIf('Y', '=', 'X', "9999999", 0), assign('Y', 'X', "1")});
    EXPECT_EQ(jump->run(0.0f), PENALTY);
    // A huge input is no failure as long as no expression yields it.
    auto ignoresInput = compiledProgramOf({assign('Y', 'X', "1")});
    EXPECT_EQ(ignoresInput->run(1e30f), 1.0f);
    EXPECT_EQ(ignoresInput->run(NaN), 1.0f);
}

// 1: if( X <cmp> e ) goto 3; 2: Y = 1; so the result is 0 when the jump is taken.
TEST(InterpreterTest, ComparisonsPutTheVariableOnTheLeft) {
    struct Case {
        char comparison;
        float variable;
        const char* expression;
        bool taken;
    };
    const std::vector<Case> cases = {
        {'=', 2.0f, "2", true},  {'=', 3.0f, "2", false},   {'!', 2.0f, "2", false},
        {'!', 3.0f, "2", true},  {'>', 3.0f, "2", true},    {'>', 2.0f, "2", false},
        {'>', 1.0f, "2", false}, {'<', 1.0f, "2", true},    {'<', 2.0f, "2", false},
        {'<', 3.0f, "2", false}, {'=', -0.0f, "1-1", true}, {'!', -0.0f, "1-1", false},
        {'=', NaN, "2", false},  {'>', NaN, "2", false},    {'<', NaN, "2", false},
        {'!', NaN, "2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("X ") + c.comparison + " " + c.expression +
                     " with X = " + std::to_string(c.variable));
        auto program = compiledProgramOf(
            {jumpIf('X', c.comparison, 'Y', c.expression, 3), assign('Y', 'X', "1")});
        EXPECT_EQ(program->run(c.variable), c.taken ? 0.0f : 1.0f);
    }
}

TEST(InterpreterTest, AJumpOutsideTheProgramEndsTheRunWithTheCurrentY) {
    // 1: Y = 4; 2: if( Y = 4 ) goto target; 3: Y = 5
    for (int target : {0, -1, 4, 9, 67, 1000000}) {
        auto program = compiledProgramOf(
            {assign('Y', 'X', "4"), jumpIf('Y', '=', 'X', "4", target), assign('Y', 'X', "5")});
        EXPECT_EQ(program->run(0.0f), 4.0f) << "target " << target;
    }
    // A target inside the program is followed.
    auto inside = compiledProgramOf(
        {assign('Y', 'X', "4"), jumpIf('Y', '=', 'X', "4", 3), assign('Y', 'X', "5")});
    EXPECT_EQ(inside->run(0.0f), 5.0f);
}

// 1: W = X; 2: Y = Y+1; 3: W = W-1; 4: if( W > 1-1 ) goto 2. Counts Y up to X
// in 1 + 3X steps (at least one pass).
TEST(InterpreterTest, ALoopCountsDownToItsEnd) {
    auto program = compiledProgramOf({
        assign('W', 'X', "x"),
        assign('Y', 'Y', "x+1"),
        assign('W', 'W', "x-1"),
        jumpIf('W', '>', 'X', "1-1", 2),
    });
    EXPECT_EQ(program->run(6.0f), 6.0f);
    EXPECT_EQ(program->run(0.0f), 1.0f);
    EXPECT_EQ(program->run(43.0f), 43.0f);   // 130 steps
    EXPECT_EQ(program->run(44.0f), PENALTY); // 133 steps
}

} // namespace
} // namespace tolvane
