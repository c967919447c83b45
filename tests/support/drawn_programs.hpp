// Whole programs and single instructions from the drawn generator, as the
// plain generator makes them: what the tests and the benchmarks compare with
// Program::generate. The search itself generates slot by slot (StageSearch over StageRun).
#pragma once

#include <algorithm>

#include "engine/drawn_generator.hpp"

namespace tolvane::testing {

// As Program::generate: returns the count, and sets the instructions and their
// short expressions in 1..count.
inline int generateDrawnProgram(DrawnGenerator& generator, bool randomSize, int size,
                                DrawnInstruction* instructions, ShortExpression* expressions) {
    size = std::clamp(size, 1, PROGRAM_CAPACITY);
    const int count = randomSize ? generator.next(DrawDivisor(size)) + 1 : size;
    const DrawDivisor jumps(count);
    for (int slot = 1; slot <= count; ++slot)
        generator.generateInstruction(instructions[slot], expressions[slot], jumps);
    return count;
}

// One instruction, as Program::generateInstruction, its jump target drawn
// modulo `count`; sets `expression` to its short expression.
inline DrawnInstruction drawnInstruction(DrawnGenerator& generator, const DrawDivisor& count,
                                         ShortExpression& expression) {
    DrawnInstruction made;
    generator.generateInstruction(made, expression, count);
    return made;
}

} // namespace tolvane::testing
