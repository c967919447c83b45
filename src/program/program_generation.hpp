#pragma once

// Program::generate and Program::generateInstruction, over any source of draws
// with `int next()`; program_generation.cpp instantiates them for RandomSource.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "program/program.hpp"

namespace tolvane {

namespace generation_detail {

template <class Source> int percentDraw(Source& random) {
    return random.next() % 100 + 1;
}

// The first of four choices whose running sum of shares is at least the draw r;
// the fourth takes every draw above the first three sums. Found without
// branches: the draws are random, so branches on them are mispredicted. The
// sums are 64-bit, so that no share that a 32-bit field holds overflows them.
inline char pickOfFour(int r, std::int64_t first, std::int64_t second, std::int64_t third,
                       const char (&letters)[5]) {
    const unsigned atMost = static_cast<unsigned>(r <= first) |
                            static_cast<unsigned>(r <= first + second) << 1 |
                            static_cast<unsigned>(r <= first + second + third) << 2 | 8u;
    return letters[std::countr_zero(atMost)];
}

inline char pickVariable(int r, const GenerationSettings& s) {
    return pickOfFour(r, s.wShare, s.xShare, s.yShare, "WXYZ");
}

inline char pickComparison(int r, const GenerationSettings& s) {
    return pickOfFour(r, s.eqShare, s.gtShare, s.ltShare, "=><!");
}

} // namespace generation_detail

template <class Source>
void Program::generate(bool randomSize, int size, const GenerationSettings& settings,
                       Source& random) {
    size = std::clamp(size, 1, PROGRAM_CAPACITY);
    count = randomSize ? random.next() % size + 1 : size;
    for (int slot = 1; slot <= count; ++slot)
        generateInstruction(slot, count, settings, random);
}

template <class Source>
void Program::generateInstruction(int slot, int instructionCount,
                                  const GenerationSettings& settings, Source& random) {
    Instruction& instruction = instructions[slot];
    // Draw order: kind, variable, comparison, expression, input variable, jump target.
    instruction.kind = generation_detail::percentDraw(random) <= settings.ifShare ? 'I' : 'S';
    instruction.variable =
        generation_detail::pickVariable(generation_detail::percentDraw(random), settings);
    instruction.comparison =
        generation_detail::pickComparison(generation_detail::percentDraw(random), settings);
    generator.generate(settings.expressionLength, settings.xSymbolShare, settings.digitShare,
                       random);
    std::memcpy(instruction.expression, generator.text,
                static_cast<std::size_t>(generator.textLength) + 1);
    instruction.inputVariable =
        generation_detail::pickVariable(generation_detail::percentDraw(random), settings);
    instruction.jumpTarget = random.next() % std::max(instructionCount, 1);
}

} // namespace tolvane
