/*
 * Checks how BestCopy saves a program's count and instructions and puts them back. Each test
 * builds programs from fixed seeds, saves one, changes or swaps the program, and restores.
 * Together the tests pin one rule for both directions: the count and slots 1 to count are copied,
 * and slots above it keep what the target held before. The program's other state must come through
 * a restore unchanged.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generation/random_source.hpp"
#include "model/generation_settings.hpp"
#include "program/program.hpp"
#include "support/generation_checks.hpp"
#include "support/program_builder.hpp"

namespace tolvane {
namespace {

using testing::describe;
using testing::generatingProgram;
using testing::sameInstruction;

std::unique_ptr<Program> makeProgram(std::uint32_t seed, int size) {
    auto program = generatingProgram();
    RandomSource random;
    random.seed(seed);
    program->generate(EXACT_SIZE, size, GENERATION_SETTINGS, random);
    return program;
}

// Copies the whole array, with slot 0 and the slots above the count, so an index in the vector is
// the slot number and a test can also check slots that a restore must not touch.
std::vector<Instruction> slotsOf(const Program& program) {
    return {program.instructions.begin(), program.instructions.end()};
}

// Both ends are inclusive and slots count from 1, so expected must hold at least to + 1 elements.
void expectSlots(const Program& program, const std::vector<Instruction>& expected, int from,
                 int to) {
    for (int k = from; k <= to; ++k)
        EXPECT_TRUE(sameInstruction(program.instructions[k], expected[static_cast<std::size_t>(k)]))
            << "slot " << k << ": " << describe(program.instructions[k]) << " expected "
            << describe(expected[static_cast<std::size_t>(k)]);
}

TEST(BestCopy, RestoreAfterAShorterRestartBringsBackAllSavedInstructions) {
    auto program = makeProgram(1u, 7);
    const std::vector<Instruction> saved = slotsOf(*program);
    auto best = std::make_unique<BestCopy>();
    best->save(*program);
    EXPECT_EQ(best->count, 7);

    RandomSource random;
    random.seed(2u);
    // Regenerating at size 3 lowers the count, so the restore has to bring back the count of 7 as
    // well as the instructions.
    program->generate(EXACT_SIZE, 3, GENERATION_SETTINGS, random);
    ASSERT_EQ(program->count, 3);

    best->restore(*program);
    EXPECT_EQ(program->count, 7);
    expectSlots(*program, saved, 1, 7);
}

TEST(BestCopy, RestoringAShorterCopyCutsTheCountButKeepsTheSlotsAbove) {
    auto shortProgram = makeProgram(5u, 3);
    auto best = std::make_unique<BestCopy>();
    best->save(*shortProgram);

    auto program = makeProgram(6u, 7);
    // Taken before the restore: afterwards slots 1 to 3 come from the short program, and only 4 to
    // 7 can still match this snapshot.
    const std::vector<Instruction> longer = slotsOf(*program);
    best->restore(*program);
    EXPECT_EQ(program->count, 3);
    expectSlots(*program, slotsOf(*shortProgram), 1, 3);
    expectSlots(*program, longer, 4, 7);
}

TEST(BestCopy, SaveLeavesTheCopysSlotsAboveTheCount) {
    auto best = std::make_unique<BestCopy>();
    auto longProgram = makeProgram(11u, 7);
    best->save(*longProgram);
    auto shortProgram = makeProgram(12u, 3);
    best->save(*shortProgram);
    EXPECT_EQ(best->count, 3);
    for (int k = 4; k <= 7; ++k)
        EXPECT_TRUE(sameInstruction(best->instructions[k], longProgram->instructions[k]))
            << "slot " << k;
}

// The saved text is a copy, not a reference into the program, and a shorter
// text replaces a longer one whole, with its NUL.
TEST(BestCopy, SaveCopiesTheExpressionTextWhole) {
    auto program = makeProgram(3u, 5);
    std::string longest(252, '1');
    // The last index, 251, is odd, so the loop leaves a '+' there; the '9' put over it makes the
    // text end in "+19", a complete sum.
    for (std::size_t i = 1; i < longest.size(); i += 2)
        longest[i] = '+';
    longest.back() = '9';
    std::memcpy(program->instructions[2].expression, longest.c_str(), longest.size() + 1);
    const std::string savedText = program->instructions[4].expression;

    auto best = std::make_unique<BestCopy>();
    // With old characters up to the last byte but one, a save that left out the NUL would read
    // back as savedText followed by q's.
    std::memset(best->instructions[4].expression, 'q', sizeof best->instructions[4].expression - 1);
    best->save(*program);
    EXPECT_EQ(std::string(best->instructions[2].expression), longest);
    EXPECT_EQ(std::string(best->instructions[4].expression), savedText);

    RandomSource random;
    random.seed(77u);
    // A new instruction can happen to have the same text, so this draws until it differs;
    // otherwise the next check could not tell a copy from a reference.
    do {
        program->generateInstruction(4, 5, GENERATION_SETTINGS, random);
    } while (savedText == program->instructions[4].expression);
    EXPECT_EQ(std::string(best->instructions[4].expression), savedText);

    best->restore(*program);
    EXPECT_EQ(std::string(program->instructions[4].expression), savedText);
    EXPECT_EQ(std::string(program->instructions[2].expression), longest);
}

TEST(BestCopy, RestoreLeavesStepLimitCompiledRecordsAndGenerator) {
    auto program = makeProgram(9u, 6);
    auto best = std::make_unique<BestCopy>();
    best->save(*program);

    RandomSource random;
    random.seed(10u);
    // Generating and compiling after the save gives the program records and generator state that
    // belong to 8 instructions, which the restore to 6 must leave byte for byte.
    program->generate(EXACT_SIZE, 8, GENERATION_SETTINGS, random);
    program->compileAll();
    std::vector<unsigned char> compiled(sizeof program->compiled);
    std::memcpy(compiled.data(), program->compiled.data(), compiled.size());
    std::vector<unsigned char> generator(sizeof program->generator);
    std::memcpy(generator.data(), &program->generator, generator.size());

    best->restore(*program);
    EXPECT_EQ(program->count, 6);
    EXPECT_EQ(program->stepLimit, 130);
    EXPECT_EQ(std::memcmp(compiled.data(), program->compiled.data(), compiled.size()), 0);
    EXPECT_EQ(std::memcmp(generator.data(), &program->generator, generator.size()), 0);
}

// The last valid slot is PROGRAM_CAPACITY itself, as slots start at 1; a copy loop that stops one
// short would show up here.
TEST(BestCopy, SaveAndRestoreAtFullCapacity) {
    auto program = makeProgram(13u, PROGRAM_CAPACITY);
    ASSERT_EQ(program->count, PROGRAM_CAPACITY);
    const std::vector<Instruction> saved = slotsOf(*program);
    auto best = std::make_unique<BestCopy>();
    best->save(*program);

    auto other = makeProgram(14u, 2);
    best->restore(*other);
    EXPECT_EQ(other->count, PROGRAM_CAPACITY);
    expectSlots(*other, saved, 1, PROGRAM_CAPACITY);
}

} // namespace
} // namespace tolvane
