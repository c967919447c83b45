#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "engine/expression_code.hpp"

namespace tolvane {

namespace short_expression_detail {

// The value of each operand byte, as a float.
struct OperandValues {
    float of[256] = {};
    constexpr OperandValues() {
        for (int i = 0; i < 256; ++i)
            of[i] = static_cast<float>(i);
    }
};
inline constexpr OperandValues OPERAND_VALUES{};

} // namespace short_expression_detail

// An expression of two or three single-character operands (x or a digit 1 to
// 9) and one or two operators, in one of four shapes:
//   Pair      a o1 b
//   Flat      a o1 b o2 c
//   Nest      a o1 (b o2 c)
//   LeftNest  (a o1 b) o2 c
// Evaluated from its operands' values, with the arithmetic of
// ExpressionCode: quotients and products rounded to float, divisions before
// multiplications within a term, the terms of a group summed in double and
// rounded once, and a zero (or NaN) divisor failing the whole expression.
// Parentheses around a single operand, or around the whole text, change no
// value, so every text of these shapes, however wrapped, is one of them.
struct ShortExpression {
    enum class Shape : std::uint8_t { None, Pair, Flat, Nest, LeftNest };
    static constexpr int SHAPES = 4;             // not counting None
    static constexpr std::uint8_t X_OPERAND = 0; // an operand of 0 is x, 1 to 9 the digit

    // What valueAt evaluates, set by prepare or setOperators from the fields
    // below: the value of each digit operand (0 for x), and the evaluation of
    // this shape, these operators and these operands that stand for x.
    float constants[3] = {};
    std::uint16_t evaluator = 0;
    Shape shape = Shape::None;
    char operators[2] = {'+', '+'}; // '+', '-', '*' or '/'
    std::uint8_t operands[3] = {};

    // The value at x, or a NaN where the expression fails: a run ends on
    // either alike, as on a value out of range, so that the evaluation
    // returns one float.
    float runValue(float x) const;
    // The function that runValue calls, nullptr for Shape::None.
    using Evaluate = float (*)(float, const float*);
    Evaluate evaluation() const;
    // The value at x, failed where runValue is a NaN.
    ExpressionCode::Value valueAt(float x) const {
        const float value = runValue(x);
        if (value != value) return {0.0f, true};
        return {value, false};
    }

    // Sets `constants` and `evaluator` from the other fields; valueAt needs them.
    void prepare() { setOperators(operatorIndex(operators[0]), operatorIndex(operators[1])); }
    // Sets the operators by their indices in OPERATOR_OF, then `constants`
    // and `evaluator`, from the shape and operands already set.
    void setOperators(int first, int second) {
        operators[0] = OPERATOR_OF[first];
        operators[1] = OPERATOR_OF[second];
        for (int i = 0; i < 3; ++i)
            constants[i] = short_expression_detail::OPERAND_VALUES.of[operands[i]];
        evaluator = evaluatorOf(static_cast<int>(shape), first, second,
                                xOperands(operands[0], operands[1], operands[2]));
    }
    // Which operands stand for x, one bit each.
    static int xOperands(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        return static_cast<int>(a == X_OPERAND) | static_cast<int>(b == X_OPERAND) << 1 |
               static_cast<int>(c == X_OPERAND) << 2;
    }
    // The evaluator of a shape (by its value), operators (by their indices)
    // and x operands; 0 for Shape::None.
    static std::uint16_t evaluatorOf(int shape, int first, int second, int xs) {
        const int index = ((shape - 1) * 16 + first * 4 + second) * 8 + xs;
        return static_cast<std::uint16_t>(index & -static_cast<int>(shape != 0));
    }

    static constexpr char OPERATOR_OF[4] = {'+', '-', '*', '/'};
    static constexpr int operatorIndex(char op) {
        return op == '+' ? 0 : op == '-' ? 1 : op == '*' ? 2 : 3;
    }
    // One function per shape, pair of operators and choice of operands that
    // are x, so that a step makes one indirect call instead of branching on
    // each operator and operand.
    template <Shape S, int First, int Second, int Xs>
    static float evaluate(float x, const float* constants) {
        constexpr char first = OPERATOR_OF[First];
        constexpr char second = OPERATOR_OF[Second];
        const float a = (Xs & 1) != 0 ? x : constants[0];
        const float b = (Xs & 2) != 0 ? x : constants[1];
        ExpressionCode::Value value{};
        if constexpr (S == Shape::Pair) {
            value = pair(a, first, b);
        } else {
            const float c = (Xs & 4) != 0 ? x : constants[2];
            if constexpr (S == Shape::Nest) {
                const ExpressionCode::Value inner = pair(b, second, c);
                value = inner.failed ? inner : pair(a, first, inner.value);
            } else if constexpr (S == Shape::LeftNest) {
                const ExpressionCode::Value inner = pair(a, first, b);
                value = inner.failed ? inner : pair(inner.value, second, c);
            } else {
                value = flat(a, first, b, second, c);
            }
        }
        return value.failed ? std::numeric_limits<float>::quiet_NaN() : value.value;
    }

  private:
    [[gnu::always_inline]] static bool isAdditive(char op) { return op == '+' || op == '-'; }

    // One operator between two values. Always inlined, as are the helpers
    // below, so that each evaluation folds its operators away.
    [[gnu::always_inline]] static ExpressionCode::Value pair(float a, char op, float b) {
        switch (op) {
        case '+':
            return {static_cast<float>(static_cast<double>(a) + b), false};
        case '-':
            return {static_cast<float>(static_cast<double>(a) - b), false};
        case '*':
            return {a * b, false};
        default:
            if (isZeroDivisor(b)) return {0.0f, true};
            return {a / b, false};
        }
    }

    // a o1 b o2 c in one group.
    [[gnu::always_inline]] static ExpressionCode::Value flat(float a, char first, float b,
                                                             char second, float c) {
        if (isAdditive(first) && isAdditive(second)) {
            // Three terms: summed in double, rounded once.
            double sum = a;
            sum = first == '+' ? sum + b : sum - b;
            sum = second == '+' ? sum + c : sum - c;
            return {static_cast<float>(sum), false};
        }
        if (isAdditive(first)) {
            // a and the term b o2 c.
            const ExpressionCode::Value term = pair(b, second, c);
            if (term.failed) return term;
            return pair(a, first, term.value);
        }
        if (isAdditive(second)) {
            // The term a o1 b, and c.
            const ExpressionCode::Value term = pair(a, first, b);
            if (term.failed) return term;
            return pair(term.value, second, c);
        }
        // One term of three factors: a quotient divides the factor before it
        // before any product is formed, so a * b / c is a * (b / c).
        if (second == '/') {
            if (isZeroDivisor(c)) return {0.0f, true};
            if (first == '/') {
                if (isZeroDivisor(b)) return {0.0f, true};
                return {a / b / c, false};
            }
            return {a * (b / c), false};
        }
        const ExpressionCode::Value left = pair(a, first, b);
        if (left.failed) return left;
        return {left.value * c, false};
    }
};

static_assert(sizeof(ShortExpression) == 20, "no padding: the bytes of two are comparable");

namespace short_expression_detail {

template <ShortExpression::Shape S, int... I>
constexpr void fill(ShortExpression::Evaluate* table, std::integer_sequence<int, I...>) {
    ((table[I] = &ShortExpression::evaluate<S, I / 32, I / 8 % 4, I % 8>), ...);
}

// The evaluation of every shape, pair of operators and choice of x operands,
// by ShortExpression::evaluator.
struct Evaluators {
    ShortExpression::Evaluate of[ShortExpression::SHAPES * 128] = {};
    constexpr Evaluators() {
        using Shape = ShortExpression::Shape;
        fill<Shape::Pair>(of, std::make_integer_sequence<int, 128>{});
        fill<Shape::Flat>(of + 128, std::make_integer_sequence<int, 128>{});
        fill<Shape::Nest>(of + 256, std::make_integer_sequence<int, 128>{});
        fill<Shape::LeftNest>(of + 384, std::make_integer_sequence<int, 128>{});
    }
};
inline constexpr Evaluators EVALUATORS{};

} // namespace short_expression_detail

inline ShortExpression::Evaluate ShortExpression::evaluation() const {
    return shape == Shape::None ? nullptr : short_expression_detail::EVALUATORS.of[evaluator];
}

inline float ShortExpression::runValue(float x) const {
    return short_expression_detail::EVALUATORS.of[evaluator](x, constants);
}

} // namespace tolvane
