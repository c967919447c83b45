/*
 * Checks how random draws turn into program instructions: which draw decides which field, in what
 * order, and how many draws are used. Some tests run the real random source from a known seed and
 * compare its final state with a reference source advanced by the expected number of draws, so one
 * draw too many or too few shows up even when the fields look right. Others feed a hand-written
 * list of draws that lands exactly on the percent limits. The last tests generate over a filled
 * program and check that the remaining slots keep their contents. Slots are numbered from 1
 * throughout, and a jump target is a draw modulo the instruction count.
 */
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generation/random_source.hpp"
#include "model/generation_settings.hpp"
#include "program/program.hpp"
#include "program/program_generation.hpp"
#include "support/generation_checks.hpp"
#include "support/program_builder.hpp"
#include "support/scripted_draws.hpp"

namespace tolvane {
namespace {

using testing::checkExpressionShape;
using testing::describe;
using testing::drawsWithoutCap;
using testing::generatingProgram;
using testing::sameInstruction;
using testing::ScriptedDraws;
using testing::stateAfter;

// Draws one instruction takes besides its expression: kind, variable,
// comparison, input variable, jump target.
constexpr int FIELD_DRAWS = 5;

// Works the number of draws back from the finished instruction: the expression's text is parsed to
// a shape, and the shape gives the draws it took. Tests can thus predict the random state after a
// generation without recording draws as they happen.
int drawsOf(const Instruction& instruction) {
    return FIELD_DRAWS + drawsWithoutCap(checkExpressionShape(instruction.expression));
}

// Pins literal results, so a change in the order or number of draws fails here even if it stays
// consistent with itself. One extra draw in slot 1 would shift the fields of the slots after it as
// well.
TEST(GenerateProgram, FirstThreeInstructionsOfSize65FromStateOne) {
    auto program = generatingProgram();
    RandomSource random; // state 1
    program->generate(EXACT_SIZE, 65, GENERATION_SETTINGS, random);
    ASSERT_EQ(program->count, 65);

    struct Expected {
        char kind, variable, comparison;
        const char* expression;
        char inputVariable;
        int jumpTarget;
    };
    // For slot 1 the first draws are 41, 18467 and 6334. As draw % 100 + 1 they give 42, 68 and
    // 35, which fall to "I" (up to 50), Y (51 to 75) and ">" (26 to 50).
    const Expected expected[] = {
        {'I', 'Y', '>', "x+(8+x)", 'X', 11},
        {'I', 'Y', '!', "(1+x)", 'W', 2},
        {'S', 'Z', '!', "x*(6/x)", 'Y', 22},
    };
    for (int slot = 1; slot <= 3; ++slot) {
        // The program's slots start at 1 but the table at 0, hence slot - 1 on the next line.
        const Instruction& in = program->instructions[slot];
        const Expected& e = expected[slot - 1];
        SCOPED_TRACE("slot " + std::to_string(slot) + ": " + describe(in));
        EXPECT_EQ(in.kind, e.kind);
        EXPECT_EQ(in.variable, e.variable);
        EXPECT_EQ(in.comparison, e.comparison);
        EXPECT_STREQ(in.expression, e.expression);
        EXPECT_EQ(in.inputVariable, e.inputVariable);
        EXPECT_EQ(in.jumpTarget, e.jumpTarget);
    }
}

// Instruction 1 takes 41, 18467, 6334, eight expression draws, then 28145 for
// the input variable; no size is drawn for a fixed size.
TEST(GenerateProgram, FixedSizeStartsWithTheKindDrawAndTakesTheListedDraws) {
    // The instruction is generated directly, without generate() before it, so the 65 passed here
    // is what bounds the jump target.
    auto program = generatingProgram();
    RandomSource random;
    program->generateInstruction(1, 65, GENERATION_SETTINGS, random);

    RandomSource reference;
    const int kindDraw = reference.next();
    EXPECT_EQ(kindDraw, 41);
    // Skips the variable and comparison draws and the eight of the expression, which leaves the
    // reference source at the input variable's draw.
    for (int i = 0; i < 2 + 8; ++i)
        reference.next();
    EXPECT_EQ(reference.next(), 28145);
    const int jumpDraw = reference.next();
    EXPECT_EQ(program->instructions[1].jumpTarget, jumpDraw % 65);
    // Equal states show that the jump target is the last draw: anything drawn after it would leave
    // the generator ahead of the reference.
    EXPECT_EQ(random.state(), reference.state());

    // generate(EXACT_SIZE, ...) draws exactly what its instructions draw.
    auto whole = generatingProgram();
    RandomSource wholeRandom;
    whole->generate(EXACT_SIZE, 65, GENERATION_SETTINGS, wholeRandom);
    // Slot 1 comes out the same from generate() as from the direct call because both start at
    // state 1. A size draw taken first would have used up the 41.
    EXPECT_TRUE(sameInstruction(whole->instructions[1], program->instructions[1]));
    int total = 0;
    for (int slot = 1; slot <= 65; ++slot)
        total += drawsOf(whole->instructions[slot]);
    EXPECT_EQ(wholeRandom.state(), stateAfter(RandomSource{}, total));
}

// Replays the size draw from a copy of the seeded source, then accounts for the rest of the draws
// through the finished instructions.
TEST(GenerateProgram, RandomSizeDrawsTheCountFirst) {
    std::set<int> sizes;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        auto program = generatingProgram();
        RandomSource random;
        random.seed(seed);
        // The copy must be taken before generate() advances the source; both the size and the
        // final state are checked against it.
        const RandomSource start = random;
        program->generate(RANDOM_SIZE, 10, GENERATION_SETTINGS, random);
        RandomSource sizeDraw = start;
        ASSERT_EQ(program->count, sizeDraw.next() % 10 + 1) << "seed " << seed;
        int total = 1; // the size draw
        for (int slot = 1; slot <= program->count; ++slot) {
            const Instruction& in = program->instructions[slot];
            ASSERT_GE(in.jumpTarget, 0);
            // Targets are bounded by the count that was drawn, not by the maximum of 10 that was
            // asked for.
            ASSERT_LT(in.jumpTarget, program->count);
            total += drawsOf(in);
        }
        ASSERT_EQ(random.state(), stateAfter(start, total)) << "seed " << seed;
        sizes.insert(program->count);
    }
    // Comparing the whole set checks both ends of the range: 300 seeds must reach 1 and 10, and
    // nothing outside them.
    EXPECT_EQ(sizes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// With a maximum of 1 the size is draw % 1 + 1 = 1 and the target is draw % 1 = 0, whatever the
// seed.
TEST(GenerateProgram, RandomSizeOneAlwaysGivesOneInstructionJumpingToZero) {
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        auto program = generatingProgram();
        RandomSource random;
        random.seed(seed);
        program->generate(RANDOM_SIZE, 1, GENERATION_SETTINGS, random);
        ASSERT_EQ(program->count, 1) << "seed " << seed;
        ASSERT_EQ(program->instructions[1].jumpTarget, 0) << "seed " << seed;
    }
}

TEST(GenerateProgram, EveryFieldTakesOnlyItsValues) {
    // One program serves for the 100 rounds, so later rounds write over slots that earlier ones
    // filled. Only slots up to the current count are looked at.
    auto program = generatingProgram();
    RandomSource random;
    random.seed(4242u);
    std::set<char> kinds, variables, comparisons, inputs;
    for (int round = 0; round < 100; ++round) {
        program->generate(RANDOM_SIZE, 60, GENERATION_SETTINGS, random);
        for (int slot = 1; slot <= program->count; ++slot) {
            const Instruction& in = program->instructions[slot];
            kinds.insert(in.kind);
            variables.insert(in.variable);
            comparisons.insert(in.comparison);
            inputs.insert(in.inputVariable);
            ASSERT_GE(in.jumpTarget, 0) << describe(in);
            ASSERT_LT(in.jumpTarget, program->count) << describe(in);
            const auto shape = checkExpressionShape(in.expression);
            ASSERT_EQ(shape.fault, "");
            const std::size_t length = std::strlen(in.expression);
            // Five characters is the length of an expression such as "x+x+x" or "(1+x)".
            ASSERT_GE(length, 5u) << describe(in);
            ASSERT_LE(length, 45u) << describe(in);
        }
    }
    // The sets are compared whole, so a value that never turns up fails just as a stray one does.
    EXPECT_EQ(kinds, (std::set<char>{'I', 'S'}));
    EXPECT_EQ(variables, (std::set<char>{'W', 'X', 'Y', 'Z'}));
    EXPECT_EQ(comparisons, (std::set<char>{'=', '>', '<', '!'}));
    EXPECT_EQ(inputs, (std::set<char>{'W', 'X', 'Y', 'Z'}));
}

// --- thresholds of the percent draws, fed as scripted draws -----------------

// The draws of "x+x+x" at L = 2: pick, closing check, operator, twice, then the
// final pick, all 0.
const std::vector<int> SIMPLE_EXPRESSION(7, 0);

// Lays the draws out in the order the generator takes them: kind, variable, comparison, the
// expression's own draws, input variable, jump target. Any other order would hand a field a draw
// meant for its neighbour.
std::vector<int> instructionScript(int kind, int variable, int comparison, int input, int jump,
                                   const std::vector<int>& expression = SIMPLE_EXPRESSION) {
    std::vector<int> script{kind, variable, comparison};
    script.insert(script.end(), expression.begin(), expression.end());
    script.push_back(input);
    script.push_back(jump);
    return script;
}

// The first five numbers are raw draws, not percentages. The count is no draw: it is the modulus
// for the jump target.
struct ThresholdCase {
    int kindDraw, variableDraw, comparisonDraw, inputDraw, jumpDraw, count;
    char kind, variable, comparison, inputVariable;
    int jumpTarget;
};

TEST(GenerateInstruction, PercentDrawsSelectByAtMostRunningSums) {
    // A percent draw is draw % 100 + 1; with the shares 50/50 and 25 each the
    // limits are 50 for "I", and 25, 50, 75 for W/X/Y and =/>/<.
    const ThresholdCase cases[] = {
        {49, 24, 24, 24, 13, 7, 'I', 'W', '=', 'W', 6}, // 50, 25, 25, 25: top of the first choice
        {50, 25, 25, 25, 14, 7, 'S', 'X', '>', 'X', 0}, // 51, 26, 26, 26: next choice; 14 % 7
        {149, 49, 49, 50, 0, 1, 'I', 'X', '>', 'Y', 0}, // 50, 50, 50, 51
        {32767, 74, 74, 75, 32767, 60, 'S', 'Y', '<', 'Z', 7}, // 68, 75, 75, 76; 32767 % 60 = 7
        {99, 75, 75, 99, 59, 60, 'S', 'Z', '!', 'Z', 59},      // 100, 76, 76, 100
        {0, 0, 50, 74, 65, 66, 'I', 'W', '<', 'Y', 65},        // 1, 1, 51, 75
    };
    for (const ThresholdCase& c : cases) {
        auto program = generatingProgram();
        const std::vector<int> script = instructionScript(
            c.kindDraw, c.variableDraw, c.comparisonDraw, c.inputDraw, c.jumpDraw);
        ScriptedDraws random(script);
        program->generateInstruction(1, c.count, GENERATION_SETTINGS, random);
        const Instruction& in = program->instructions[1];
        SCOPED_TRACE(describe(in));
        EXPECT_EQ(in.kind, c.kind);
        EXPECT_EQ(in.variable, c.variable);
        EXPECT_EQ(in.comparison, c.comparison);
        EXPECT_STREQ(in.expression, "x+x+x");
        EXPECT_EQ(in.inputVariable, c.inputVariable);
        EXPECT_EQ(in.jumpTarget, c.jumpTarget);
        // Nothing left and nothing overdrawn together mean that the instruction took exactly the
        // 12 draws of its script: three, seven for the expression, and two.
        EXPECT_EQ(random.left(), 0u);
        EXPECT_EQ(random.overdrawn(), 0) << "drew more than the script";
    }
}

// Shares need not add up to 100: a running sum that reaches 100 shuts out the
// later choices, one of 0 never wins, and the last choice takes the rest. The
// expression length comes from the settings too.
TEST(GenerateInstruction, UnusualSharesDecideAsTheirRunningSumsStand) {
    // Works on a copy, so the shared settings stay as the other tests expect them.
    GenerationSettings settings = GENERATION_SETTINGS;
    settings.ifShare = 0; // never "I"
    settings.wShare = 60; // W for 1..60
    // The running sum after X is 120, so X takes 61 to 100 and a percent draw, at most 100, cannot
    // get past it to Y or Z.
    settings.xShare = 60; // X for 61..100; Y and Z never
    settings.yShare = 25;
    settings.eqShare = 0;
    settings.gtShare = 0;
    settings.ltShare = 0; // "!" for every draw
    settings.expressionLength = 0;
    const std::vector<int> oneOperator{0, 0, 1, 0}; // "x-x" at L = 0

    struct Case {
        int variableDraw, inputDraw;
        char variable, inputVariable;
    };
    // Variable draw 59 becomes 60, the last value for W, and input draw 60 becomes 61, the first
    // for X. Draws 99 and 0 become 100 and 1, the two ends of the range.
    const Case cases[] = {{59, 60, 'W', 'X'}, {99, 0, 'X', 'W'}};
    // These become 1 and 100, the lowest and highest percent draws; neither is at most 0, so both
    // give "S".
    for (int kindDraw : {0, 99}) {
        for (const Case& c : cases) {
            auto program = generatingProgram();
            const std::vector<int> script =
                instructionScript(kindDraw, c.variableDraw, 0, c.inputDraw, 3, oneOperator);
            ScriptedDraws random(script);
            program->generateInstruction(2, 5, settings, random);
            const Instruction& in = program->instructions[2];
            SCOPED_TRACE(describe(in));
            EXPECT_EQ(in.kind, 'S');
            EXPECT_EQ(in.variable, c.variable);
            EXPECT_EQ(in.comparison, '!');
            EXPECT_STREQ(in.expression, "x-x");
            EXPECT_EQ(in.inputVariable, c.inputVariable);
            EXPECT_EQ(in.jumpTarget, 3);
            EXPECT_EQ(random.left(), 0u);
            EXPECT_EQ(random.overdrawn(), 0);
        }
    }
}

// --- what a generation leaves alone -------------------------------------------

TEST(GenerateInstruction, RegeneratingOneSlotChangesNoOtherSlotNorTheCount) {
    auto program = generatingProgram();
    RandomSource random;
    random.seed(31u);
    program->generate(EXACT_SIZE, 12, GENERATION_SETTINGS, random);
    // Compiling first gives the compiled records contents that an unwanted write would change.
    program->compileAll();
    // Copies the array from slot 0 on, so a slot has the same index in the copy as in the program.
    const std::vector<Instruction> before(program->instructions.begin(),
                                          program->instructions.end());
    std::vector<unsigned char> compiledBefore(sizeof program->compiled);
    std::memcpy(compiledBefore.data(), program->compiled.data(), sizeof program->compiled);
    const std::string poolBefore(program->generator.pool);

    // Copied before the call, so that the second program below can be given the very same draws.
    RandomSource reference = random;
    program->generateInstruction(4, 12, GENERATION_SETTINGS, random);

    EXPECT_EQ(program->count, 12);
    EXPECT_EQ(program->stepLimit, 130);
    // Runs to the full capacity, so the slots above the count of 12 are checked too.
    for (int slot = 1; slot <= PROGRAM_CAPACITY; ++slot) {
        if (slot == 4) continue;
        EXPECT_TRUE(
            sameInstruction(program->instructions[slot], before[static_cast<std::size_t>(slot)]))
            << "slot " << slot;
    }
    EXPECT_EQ(
        std::memcmp(compiledBefore.data(), program->compiled.data(), sizeof program->compiled), 0);
    EXPECT_EQ(std::string(program->generator.pool), poolBefore);

    // Slot 4 holds what a fresh instruction from the same draws is.
    auto other = generatingProgram();
    // This program was never filled or compiled. Equal results show that an instruction depends on
    // its draws, count and settings, not on what the slot held before.
    other->generateInstruction(4, 12, GENERATION_SETTINGS, reference);
    EXPECT_TRUE(sameInstruction(program->instructions[4], other->instructions[4]))
        << describe(program->instructions[4]) << " vs " << describe(other->instructions[4]);
    EXPECT_STREQ(program->instructions[4].expression, program->generator.text);
}

TEST(GenerateProgram, ShorterRestartLeavesTheSlotsAboveItsCount) {
    auto program = generatingProgram();
    RandomSource random;
    random.seed(8u);
    program->generate(EXACT_SIZE, 10, GENERATION_SETTINGS, random);
    const std::vector<Instruction> before(program->instructions.begin(),
                                          program->instructions.end());

    // The source carries on from where the first generation left it, so the new instructions come
    // from fresh draws.
    program->generate(EXACT_SIZE, 3, GENERATION_SETTINGS, random);
    EXPECT_EQ(program->count, 3);
    // Slots 4 to 10 lie above the new count but still hold the first generation's instructions, so
    // a reader of the program must stop at the count.
    for (int slot = 4; slot <= 10; ++slot)
        EXPECT_TRUE(
            sameInstruction(program->instructions[slot], before[static_cast<std::size_t>(slot)]))
            << "slot " << slot;
    // The rewritten slots must draw their targets against the new count: 0 to 2, where the first
    // generation allowed up to 9.
    for (int slot = 1; slot <= 3; ++slot)
        EXPECT_LT(program->instructions[slot].jumpTarget, 3);
}

} // namespace
} // namespace tolvane
