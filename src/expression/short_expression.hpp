#pragma once

#include <cstdint>

#include "expression/expression_code.hpp"

namespace tolvane {

// An expression of two or three single-character operands (x or a digit 1 to
// 9) and one or two operators, in one of three shapes:
//   Pair  a o1 b
//   Flat  a o1 b o2 c
//   Nest  a o1 (b o2 c)
// Evaluated straight from these eight bytes, with the arithmetic of
// ExpressionCode: quotients and products rounded to float, divisions before
// multiplications within a term, the terms of a group summed in double and
// rounded once, and a zero (or NaN) divisor failing the whole expression.
// Parentheses around a single operand, or around the whole text, change no
// value, so every text of these shapes, however wrapped, is one of them.
struct ShortExpression {
    enum class Shape : std::uint8_t { None, Pair, Flat, Nest };
    static constexpr std::uint8_t X_OPERAND = 0; // an operand of 0 is x, 1 to 9 the digit

    Shape shape = Shape::None;
    char operators[2] = {'+', '+'}; // '+', '-', '*' or '/'
    std::uint8_t operands[3] = {};

    ExpressionCode::Value valueAt(float x) const {
        const float a = operand(0, x);
        const float b = operand(1, x);
        if (shape == Shape::Pair) return pair(a, operators[0], b);
        const float c = operand(2, x);
        if (shape == Shape::Nest) {
            const ExpressionCode::Value inner = pair(b, operators[1], c);
            if (inner.failed) return inner;
            return pair(a, operators[0], inner.value);
        }
        return flat(a, b, c);
    }

  private:
    float operand(int i, float x) const {
        return operands[i] == X_OPERAND ? x : static_cast<float>(operands[i]);
    }

    static bool isAdditive(char op) { return op == '+' || op == '-'; }

    // One operator between two values.
    static ExpressionCode::Value pair(float a, char op, float b) {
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
    ExpressionCode::Value flat(float a, float b, float c) const {
        const char first = operators[0];
        const char second = operators[1];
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

static_assert(sizeof(ShortExpression) == 6);

} // namespace tolvane
