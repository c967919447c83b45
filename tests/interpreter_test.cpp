// Running programs: assignments and jumps, the variable that x stands for,
// the step limit, and the three ways a run fails with PENALTY. One table of
// hand-written programs, each run by the plain interpreter (Program::run and
// runInstructions) and by the search's traced run, which must give the same
// result bit for bit and mark exactly the instructions the plain run executes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/traced_run.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"
#include "support/program_builder.hpp"

namespace tolvane {
namespace {

using testing::assign;
using testing::compiledProgramOf;
using testing::jumpIf;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

struct InputRun {
    float input;
    float expected;
};

struct Case {
    std::string what;
    std::vector<Instruction> program;
    std::vector<InputRun> runs;
    int stepLimit = STEP_LIMIT;
};

std::vector<Case> handWrittenPrograms() {
    const Instruction increment = assign('Y', 'Y', "x+1");
    const Instruction loop = jumpIf('Y', '<', 'X', "8*8+1", 1);
    const Instruction tail = assign('Z', 'X', "1");
    std::vector<Case> cases = {
        {"an assignment reads its input variable", {assign('Y', 'X', "x+x")}, {{3.0f, 6.0f}}},
        {"the second instruction sees the X the first one set",
         {assign('X', 'X', "x+1"), assign('Y', 'X', "x+x")},
         {{5.0f, 12.0f}}},
        {"through Z", {assign('Z', 'X', "x*3"), assign('Y', 'Z', "x+1")}, {{2.0f, 7.0f}}},
        {"without an assignment to Y the result is 0",
         {assign('X', 'X', "x*2"), assign('Z', 'X', "x+1"), assign('W', 'Z', "5")},
         {{1.0f, 0.0f}, {-3.0f, 0.0f}, {7.5f, 0.0f}}},
        // If Y survived a run, the second run would give 2.
        {"every run starts with fresh variables",
         {assign('Y', 'Y', "x+1")},
         {{9.0f, 1.0f}, {9.0f, 1.0f}}},
        {"W starts at 0", {assign('Y', 'W', "x")}, {{4.0f, 0.0f}, {-2.0f, 0.0f}}},
        {"Z starts at 0", {assign('Y', 'Z', "x")}, {{4.0f, 0.0f}, {-2.0f, 0.0f}}},
        {"the symbol y is 0", {assign('Y', 'X', "x+y+3")}, {{2.0f, 5.0f}}},
        {"a jump to itself runs into the step limit",
         {jumpIf('Y', '=', 'X', "1-1", 1)},
         {{1.0f, PENALTY}}},
        {"a jump to 0 ends the run", {jumpIf('Y', '=', 'X', "1-1", 0)}, {{1.0f, 0.0f}}},
        // 1: Y = Y+1; 2: if( Y < 65 ) goto 1; runs the pair 65 times, 130
        // steps, and falls through with Y = 65. One more instruction behind
        // it is step 131.
        {"the step limit allows exactly 130 instructions", {increment, loop}, {{0.0f, 65.0f}}},
        {"step 131 fails", {increment, loop, tail}, {{0.0f, PENALTY}}},
        {"a limit of 131 allows it", {increment, loop, tail}, {{0.0f, 65.0f}}, 131},
        // 1: if( X > 1-1 ) goto 3; 2: Y = 1/W; 3: Y = X
        {"a division by zero fails only when its instruction executes",
         {jumpIf('X', '>', 'X', "1-1", 3), assign('Y', 'W', "1/x"), assign('Y', 'X', "x")},
         {{5.0f, 5.0f}, {-5.0f, PENALTY}}},
        {"a division by zero in a jump fails; the next run is fresh",
         {jumpIf('Y', '=', 'X', "2/x", 0), assign('Y', 'X', "x")},
         {{0.0f, PENALTY}, {4.0f, 4.0f}}},
        // x*x*x overflows at 1e13, so the divisor inf - inf is NaN, which fails
        // like a zero divisor. The group's value itself would drop out behind "^".
        {"a NaN divisor fails the run",
         {assign('Y', 'X', "2^(1/(x*x*x-x*x*x))")},
         {{1e13f, PENALTY}, {3.0f, PENALTY}}},
        {"the range test applies to jumps",
         {jumpIf('Y', '=', 'X', "9999999", 0), assign('Y', 'X', "1")},
         {{0.0f, PENALTY}}},
        {"a huge input is no failure as long as no expression yields it",
         {assign('Y', 'X', "1")},
         {{1e30f, 1.0f}, {NaN, 1.0f}}},
        {"a target inside the program is followed",
         {assign('Y', 'X', "4"), jumpIf('Y', '=', 'X', "4", 3), assign('Y', 'X', "5")},
         {{0.0f, 5.0f}}},
        // 1: W = X; 2: Y = Y+1; 3: W = W-1; 4: if( W > 1-1 ) goto 2. Counts Y
        // up to X in 1 + 3X steps (at least one pass).
        {"a loop counts down to its end",
         {assign('W', 'X', "x"), assign('Y', 'Y', "x+1"), assign('W', 'W', "x-1"),
          jumpIf('W', '>', 'X', "1-1", 2)},
         {{6.0f, 6.0f}, {0.0f, 1.0f}, {43.0f, 43.0f}, {44.0f, PENALTY}}},
        // 1: Z = Z+1; 2: if( Z > 2 ) goto 4; 3: if( Y = 1-1 ) goto 1;
        // 4: if( X != 1-1 ) goto 4: a loop that ends, then one that repeats
        // its state for ever unless X is 0.
        {"a repeated state after a loop that ends",
         {assign('Z', 'Z', "x+1"), jumpIf('Z', '>', 'X', "2", 4), jumpIf('Y', '=', 'X', "1-1", 1),
          jumpIf('X', '!', 'X', "1-1", 4)},
         {{0.0f, 0.0f}, {3.0f, PENALTY}}},
    };
    // Values must lie strictly inside the penalty range.
    const struct {
        const char* expression;
        float input;
        float expected;
    } ranges[] = {
        {"9999999", 0.0f, PENALTY},    {"0-9999999", 0.0f, PENALTY},
        {"9999998", 0.0f, 9999998.0f}, {"0-9999998", 0.0f, -9999998.0f},
        {"x*3", 3333333.0f, PENALTY},  {"x*3", 3333332.0f, 9999996.0f},
        {"x", 1e30f, PENALTY},         {"x", -Inf, PENALTY},
        {"x", NaN, PENALTY},           {"x-x", Inf, PENALTY}, // inf - inf is NaN
    };
    for (const auto& r : ranges)
        cases.push_back({std::string("the range of ") + r.expression,
                         {assign('Y', 'X', r.expression)},
                         {{r.input, r.expected}}});
    // 1: if( X <cmp> e ) goto 3; 2: Y = 1; so the result is 0 when the jump is
    // taken. The variable is on the left.
    const struct {
        char comparison;
        float variable;
        const char* expression;
        bool taken;
    } comparisons[] = {
        {'=', 2.0f, "2", true},  {'=', 3.0f, "2", false},   {'!', 2.0f, "2", false},
        {'!', 3.0f, "2", true},  {'>', 3.0f, "2", true},    {'>', 2.0f, "2", false},
        {'>', 1.0f, "2", false}, {'<', 1.0f, "2", true},    {'<', 2.0f, "2", false},
        {'<', 3.0f, "2", false}, {'=', -0.0f, "1-1", true}, {'!', -0.0f, "1-1", false},
        {'=', NaN, "2", false},  {'>', NaN, "2", false},    {'<', NaN, "2", false},
        {'!', NaN, "2", true},
    };
    for (const auto& c : comparisons)
        cases.push_back({std::string("X ") + c.comparison + " " + c.expression,
                         {jumpIf('X', c.comparison, 'Y', c.expression, 3), assign('Y', 'X', "1")},
                         {{c.variable, c.taken ? 0.0f : 1.0f}}});
    // 1: Y = 4; 2: if( Y = 4 ) goto target; 3: Y = 5
    for (const int target : {0, -1, 4, 9, 67, 1000000})
        cases.push_back(
            {"a jump to " + std::to_string(target) + " ends the run with the current Y",
             {assign('Y', 'X', "4"), jumpIf('Y', '=', 'X', "4", target), assign('Y', 'X', "5")},
             {{0.0f, 4.0f}}});
    return cases;
}

std::uint32_t bitsOf(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(Interpreters, HandWrittenProgramsGiveTheirResultsInThePlainAndTheTracedRun) {
    for (const Case& c : handWrittenPrograms()) {
        SCOPED_TRACE(c.what);
        auto program = compiledProgramOf(c.program, c.stepLimit);
        RunStep steps[PROGRAM_CAPACITY + 1];
        for (int k = 1; k <= program->count; ++k) {
            const Instruction& i = program->instructions[k];
            steps[k] = runStepOf(i.kind, i.variable, i.comparison, i.inputVariable, i.jumpTarget);
        }
        // Every step has its expression evaluated by the plain record.
        auto slow = [&](int k, const float* variables) {
            CompiledExpression& record = program->compiled[k];
            const float value = record.evaluate(variables[steps[k].input], 0.0f);
            return ExpressionValue{value, record.error != 0};
        };
        for (const InputRun& run : c.runs) {
            SCOPED_TRACE("input " + std::to_string(run.input));
            EXPECT_EQ(bitsOf(program->run(run.input)), bitsOf(run.expected));
            // Ending a repeated state at once changes no result.
            EXPECT_EQ(bitsOf(program->run(run.input, Repeats::EndAtOnce)), bitsOf(run.expected));

            RunTrace plain;
            const float y = runInstructions(program->instructions.data(), program->count,
                                            program->stepLimit, run.input, [&](int k, float x) {
                                                plain.mark(k);
                                                CompiledExpression& record = program->compiled[k];
                                                const float value = record.evaluate(x, 0.0f);
                                                return ExpressionValue{value, record.error != 0};
                                            });
            EXPECT_EQ(bitsOf(y), bitsOf(run.expected));

            // The search's variables never hold NaN: its inputs are whole
            // numbers and a value that is NaN fails the run. The traced run
            // takes an unordered comparison for equality, so it is compared
            // only where no variable can be NaN.
            if (std::isnan(run.input)) continue;
            RunTrace traced;
            const float tracedY =
                runTraced(steps, program->count, program->stepLimit, run.input, traced, slow);
            EXPECT_EQ(bitsOf(tracedY), bitsOf(run.expected));
            EXPECT_EQ(traced.executed[0], plain.executed[0]);
            EXPECT_EQ(traced.executed[1], plain.executed[1]);
        }
    }
}

// A run that repeats a state ends at once with PENALTY, after steps bounded
// by the cycle's start and length, whatever the step limit: a report's
// header may give 2^31 - 1, which the plain run takes to the end.
TEST(Interpreters, ARepeatedStateEndsTheRunWithinTwiceItsCycle) {
    const struct {
        const char* what;
        std::vector<Instruction> program;
        float input;
        long mostSteps;
    } cases[] = {
        {"a jump to itself", {jumpIf('Y', '=', 'X', "1-1", 1)}, 1.0f, 4},
        // 1: X = Z-((Z)-1); 2: if( X != 7+6-X ) goto 1: X is 1 after every pass.
        {"a pair that sets X to 1 again",
         {assign('X', 'Z', "x-((x)-1)"), jumpIf('X', '!', 'X', "7+6-x", 1)},
         3.0f,
         8},
        // 1: Z = Z+1; 2: if( Z > 2 ) goto 4; 3: if( Y = 1-1 ) goto 1;
        // 4: if( X != 1-1 ) goto 4: three passes, then a jump to itself.
        {"a repeated state after a loop that ends",
         {assign('Z', 'Z', "x+1"), jumpIf('Z', '>', 'X', "2", 4), jumpIf('Y', '=', 'X', "1-1", 1),
          jumpIf('X', '!', 'X', "1-1", 4)},
         3.0f,
         40},
        // 1: W = W+1; 2: if( W > 999 ) goto 4; 3: if( Y = 1-1 ) goto 1;
        // 4: W = 1-1; 5: if( Y = 1-1 ) goto 1: W runs 0 to 1000 and over
        // again, a cycle of about 3000 steps.
        {"a long cycle",
         {assign('W', 'W', "x+1"), jumpIf('W', '>', 'X', "999", 4), jumpIf('Y', '=', 'X', "1-1", 1),
          assign('W', 'X', "1-1"), jumpIf('Y', '=', 'X', "1-1", 1)},
         0.0f,
         4 * 3010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = compiledProgramOf(c.program, std::numeric_limits<std::int32_t>::max());
        long steps = 0;
        const float y = runInstructions<Repeats::EndAtOnce>(
            program->instructions.data(), program->count, program->stepLimit, c.input,
            [&](int k, float x) {
                ++steps;
                CompiledExpression& record = program->compiled[k];
                const float value = record.evaluate(x, 0.0f);
                return ExpressionValue{value, record.error != 0};
            });
        EXPECT_EQ(bitsOf(y), bitsOf(PENALTY));
        EXPECT_LE(steps, c.mostSteps);
        // The plain run reaches the same end at a limit it can reach.
        auto limited = compiledProgramOf(c.program, 100000);
        EXPECT_EQ(bitsOf(limited->run(c.input)), bitsOf(PENALTY));
    }
}

} // namespace
} // namespace tolvane
