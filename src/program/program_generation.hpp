#pragma once

// Program::generate and Program::generateInstruction, over any source of draws
// with `int next()`; program_generation.cpp instantiates them for RandomSource.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "model/failure.hpp"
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

// What the generator cannot work with: a negative value, an expression length
// above the longest it builds, pool counts that do not fill the pool's 100
// slots exactly, or a pool without x or digit slots (no operand to draw).
// Shares that do not add up to 100 are allowed: the running sums decide.
std::optional<Failure> checkGeneration(const GenerationSettings& g);

// Why ExpressionGenerator::generate, with the pool and length bound of
// `s`, cannot have written `text` (over the symbol x); nothing when it
// can. Its texts are: per pass, "(" while fewer than 20 groups are open, an
// operand ("x" or a digit of the pool), at most one ")" closing an open group,
// an operator; passes while the text has at most the bound's characters; then
// a last operand and a ")" for every group still open.
std::optional<Failure> checkGeneratedExpression(const char* text, const GenerationSettings& s);

// Why Program::generateInstruction, under `s`, cannot have written
// `instruction` as the listing shows it: a kind, variable or comparison whose
// share leaves it no draw, or an expression the generator does not write. The
// jump target is left to the caller, which names it with its line. Nothing
// when it can.
std::optional<Failure> checkGeneratedInstruction(const Instruction& instruction,
                                                 const GenerationSettings& s);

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
