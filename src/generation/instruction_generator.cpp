#include <algorithm>
#include <bit>
#include <cstring>

#include "model/program.hpp"

namespace tolvane {

namespace {

int percentDraw(RandomSource& random) {
    return random.next() % 100 + 1;
}

// The first of four choices whose running sum of shares is at least the draw r;
// the fourth takes every draw above the first three sums. Found without
// branches: the draws are random, so branches on them are mispredicted.
char pickOfFour(int r, int first, int second, int third, const char (&letters)[5]) {
    const unsigned atMost = static_cast<unsigned>(r <= first) |
                            static_cast<unsigned>(r <= first + second) << 1 |
                            static_cast<unsigned>(r <= first + second + third) << 2 | 8u;
    return letters[std::countr_zero(atMost)];
}

char pickVariable(int r, const GenerationSettings& s) {
    return pickOfFour(r, s.wShare, s.xShare, s.yShare, "WXYZ");
}

char pickComparison(int r, const GenerationSettings& s) {
    return pickOfFour(r, s.eqShare, s.gtShare, s.ltShare, "=><!");
}

} // namespace

void Program::generate(bool randomSize, int size, const GenerationSettings& settings,
                       RandomSource& random) {
    size = std::clamp(size, 1, PROGRAM_CAPACITY);
    count = randomSize ? random.next() % size + 1 : size;
    for (int slot = 1; slot <= count; ++slot)
        generateInstruction(slot, count, settings, random);
}

void Program::generateInstruction(int slot, int instructionCount,
                                  const GenerationSettings& settings, RandomSource& random) {
    Instruction& instruction = instructions[slot];
    // Draw order: kind, variable, comparison, expression, input variable, jump target.
    instruction.kind = percentDraw(random) <= settings.ifShare ? 'I' : 'S';
    instruction.variable = pickVariable(percentDraw(random), settings);
    instruction.comparison = pickComparison(percentDraw(random), settings);
    generator.generate(settings.expressionLength, settings.xSymbolShare, settings.digitShare,
                       random);
    std::memcpy(instruction.expression, generator.text,
                static_cast<std::size_t>(generator.textLength) + 1);
    instruction.inputVariable = pickVariable(percentDraw(random), settings);
    instruction.jumpTarget = random.next() % std::max(instructionCount, 1);
}

} // namespace tolvane
