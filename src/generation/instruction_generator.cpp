#include <algorithm>

#include "model/program.hpp"

namespace tolvane {

namespace {

int percentDraw(RandomSource& random) { return random.next() % 100 + 1; }

char pickVariable(int r, const GenerationSettings& s) {
    if (r <= s.wShare) return 'W';
    if (r <= s.wShare + s.xShare) return 'X';
    if (r <= s.wShare + s.xShare + s.yShare) return 'Y';
    return 'Z';
}

char pickComparison(int r, const GenerationSettings& s) {
    if (r <= s.eqShare) return '=';
    if (r <= s.eqShare + s.gtShare) return '>';
    if (r <= s.eqShare + s.gtShare + s.ltShare) return '<';
    return '!';
}

} // namespace

void Program::generate(bool randomSize, int size, const GenerationSettings& settings,
                       RandomSource& random) {
    size = std::clamp(size, 1, PROGRAM_CAPACITY);
    count = randomSize ? random.next() % size + 1 : size;
    for (int slot = 1; slot <= count; ++slot) generateInstruction(slot, count, settings, random);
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
    copyExpressionText(instruction.expression, generator.text);
    instruction.inputVariable = pickVariable(percentDraw(random), settings);
    instruction.jumpTarget = random.next() % std::max(instructionCount, 1);
}

} // namespace tolvane
