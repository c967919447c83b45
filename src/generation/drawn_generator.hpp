#pragma once

#include <bit>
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
// to compile an instruction that a run executes, or to list a program. The
// expression in a short shape, which most texts of the settings have, is made
// beside it as a ShortExpression (Shape::None for other texts), where the
// caller keeps it: the search in its run steps.
struct DrawnInstruction {
    char kind = 'S';
    char variable = 'Y';
    char comparison = '=';
    char inputVariable = 'X';
    std::int32_t jumpTarget = 0;
    std::uint32_t expressionState = 0;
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

    // As Program::generate: returns the count, instructions and their short
    // expressions in 1..count.
    int generateProgram(bool randomSize, int size, DrawnInstruction* instructions,
                        ShortExpression* expressions);
    // As Program::generateInstruction, with the jump target drawn modulo
    // `count`; sets `expression` to the instruction's short expression. The
    // fields are stored one by one into `made`, after all draws are read: a
    // record assembled on the stack and copied whole would be loaded with wide
    // reads that wait for its narrow stores.
    void generateInstruction(DrawnInstruction& made, ShortExpression& expression,
                             const DrawDivisor& count) {
        // Draw order: kind, variable, comparison, expression, input variable, jump target.
        const int d = stream_.position();
        const char kind = kindOf_[stream_.percent(d)];
        const char variable = variableOf_[stream_.percent(d + 1)];
        const char comparison = comparisonOf_[stream_.percent(d + 2)];
        const std::uint32_t expressionState = stream_.stateBefore(d + 3);
        const int e = skipExpression(d + 3, expression);
        const char inputVariable = variableOf_[stream_.percent(e)];
        const int jumpTarget = count.remainder(stream_.draw(e + 1));
        stream_.moveTo(e + 2);
        made.kind = kind;
        made.variable = variable;
        made.comparison = comparison;
        made.inputVariable = inputVariable;
        made.jumpTarget = jumpTarget;
        made.expressionState = expressionState;
    }
    DrawnInstruction makeInstruction(const DrawDivisor& count, ShortExpression& expression) {
        DrawnInstruction made;
        generateInstruction(made, expression, count);
        return made;
    }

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
    //
    // The length bound of the settings, 2, in closed form, without branches
    // on the draws. A text that opens a groups (a > 0) ends after its first
    // pass: a + 4 draws with the final operand, "(..(s1 o1 s2)..)" whatever
    // its closing check finds. One that begins with an operand (3 draws, at 2
    // characters) makes a second pass that opens b groups: 7 + b draws,
    // "s1 o1 s2 o2 s3" with no group or one around s2 alone, else
    // "s1 o1 (s2 o2 s3)". Either way s1 is draw d + a and o1 draw d + a + 2.
    // Other bounds, and the cap of open groups, take skipLongExpression.
    int skipExpression(int d, ShortExpression& expression) {
        using Shape = ShortExpression::Shape;
        static constexpr char OPERATORS[4] = {'+', '-', '*', '/'};
        const std::uint64_t parens = stream_.parenBits(d);
        const int a = std::countr_one(parens);
        const int b = std::countr_one(parens >> 3);
        const bool pair = a > 0;
        if (lengthBound_ != 2 || (pair ? a : b) >= ExpressionGenerator::MAX_OPEN_GROUPS)
            [[unlikely]] {
            expression.shape = Shape::None;
            return skipLongExpression(d);
        }
        const std::uint8_t first = operandOf_[stream_.percent(d + a)];
        const std::uint8_t pairSecond =
            operandOf_[operandSlots_.remainder(stream_.draw(d + a + 3))];
        const std::uint8_t second = operandOf_[stream_.percent(d + 3 + b)];
        const std::uint8_t third = operandOf_[operandSlots_.remainder(stream_.draw(d + 6 + b))];
        const bool closes = b > 0 && stream_.picksClose(d + 4 + b);
        const Shape flatOrNest = b == 0 || (b == 1 && closes) ? Shape::Flat : Shape::Nest;
        expression.operands[0] = first;
        expression.operands[1] = pair ? pairSecond : second;
        expression.operands[2] = pair ? ShortExpression::X_OPERAND : third;
        expression.operators[0] = OPERATORS[stream_.draw(d + a + 2) & 3];
        expression.operators[1] = OPERATORS[stream_.draw(d + 5 + b) & 3];
        const bool operands = (expression.operands[0] | expression.operands[1] |
                               expression.operands[2]) != NOT_OPERAND;
        expression.shape = !operands ? Shape::None : pair ? Shape::Pair : flatOrNest;
        expression.prepare();
        return pair ? d + a + 4 : d + 7 + b;
    }
    // The same for any bound, pass by pass; the expression is Shape::None.
    int skipLongExpression(int d);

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
