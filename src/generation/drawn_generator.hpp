#pragma once

#include <cstdint>

#include "expression/expression_code.hpp"
#include "expression/short_expression.hpp"
#include "generation/draw_stream.hpp"
#include "generation/expression_generator.hpp"
#include "generation/generation_settings.hpp"
#include "model/instruction.hpp"

namespace tolvane {

// An instruction as the search keeps it: every field but the expression text,
// which stands as the generator state at which the text's draws begin. The
// text follows from that state alone, so it is made only when it is needed:
// to compile an instruction that a run executes, or to list a program.
struct DrawnInstruction {
    char kind = 'S';
    char variable = 'Y';
    char comparison = '=';
    char inputVariable = 'X';
    std::int32_t jumpTarget = 0;
    std::uint32_t expressionState = 0;
    // The expression itself where it has one of the short shapes, which most
    // texts of the settings have; Shape::None otherwise.
    ShortExpression expression;
};

// Makes the instructions of Program::generate and Program::generateInstruction
// from the same draws in the same order, as DrawnInstructions: of each
// expression it takes only as many draws as ExpressionGenerator::generate
// would, without writing the text.
class DrawnGenerator {
  public:
    explicit DrawnGenerator(const GenerationSettings& settings);

    void seed(std::uint32_t state) { stream_.seed(state); }
    // The state before the next draw, as RandomSource::state() would give it.
    std::uint32_t state() const { return stream_.stateBefore(stream_.position()); }

    // One draw, as RandomSource::next.
    int next() {
        const int d = stream_.position();
        const int value = stream_.draw(d);
        stream_.moveTo(d + 1);
        return value;
    }
    // One draw's remainder by `divisor`.
    int next(const DrawDivisor& divisor) { return divisor.remainder(next()); }

    // As Program::generate: returns the count, instructions in 1..count.
    int generateProgram(bool randomSize, int size, DrawnInstruction* instructions);
    // As Program::generateInstruction, with the jump target drawn modulo `count`.
    void generateInstruction(DrawnInstruction& instruction, const DrawDivisor& count);

    // The text ExpressionGenerator::generate makes from `state`, into the
    // generator's `text`.
    const char* expressionText(std::uint32_t state);
    // The instruction as Program::generateInstruction would have written it.
    Instruction instruction(const DrawnInstruction& drawn);
    // Builds the straight-line code of the expression whose draws begin at
    // `state`. Returns false when the text does not fit straight-line code.
    bool compile(std::uint32_t state, ExpressionCode& code);

  private:
    // Returns the index of the first draw after the expression whose draws
    // begin at draw d, and sets `expression` to it or to Shape::None.
    int skipExpression(int d, ShortExpression& expression);

    GenerationSettings settings_;
    int lengthBound_;
    // The letter of each percent choice, by the draw modulo 100.
    char kindOf_[100] = {};
    char variableOf_[100] = {};
    char comparisonOf_[100] = {};
    // The short-expression operand of each pool slot; NOT_OPERAND for others.
    static constexpr std::uint8_t NOT_OPERAND = 0xFF;
    std::uint8_t operandOf_[100] = {};
    DrawDivisor operandSlots_;
    ExpressionGenerator text_;
    DrawStream stream_;
};

} // namespace tolvane
