#pragma once

// Helpers shared by the generator and program-model tests: a shape check for
// generated expression texts and field-by-field instruction comparison.

#include <cstdint>
#include <cstring>
#include <string>

#include "generation/random_source.hpp"
#include "model/instruction.hpp"

namespace tolvane::testing {

inline bool isOperand(char c) {
    return c == 'x' || (c >= '1' && c <= '9');
}
inline bool isOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/';
}

// What a shape check learns about one expression text.
struct ExpressionShape {
    std::string fault; // empty when the text is well formed
    int operators = 0;
    int openParens = 0;
    int maxDepth = 0;
};

// Checks that `text` is a well-formed expression as the generator makes them:
// single-character operands (x, 1..9), an operator between every two operands
// or groups, balanced parentheses, no "()", no operator behind "(" and no ")"
// behind an operator. Names the first fault, and counts what it read.
inline ExpressionShape checkExpressionShape(const std::string& text) {
    ExpressionShape shape;
    auto fail = [&](const char* what, std::size_t at) {
        shape.fault = std::string(what) + " at " + std::to_string(at) + " in " + text;
        return shape;
    };
    int depth = 0;
    // True after the start, "(" or an operator: an operand or "(" must follow.
    bool wantOperand = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            if (!wantOperand) return fail("\"(\" behind an operand or \")\"", i);
            ++shape.openParens;
            if (++depth > shape.maxDepth) shape.maxDepth = depth;
        } else if (c == ')') {
            if (wantOperand) return fail("\")\" behind \"(\" or an operator", i);
            if (--depth < 0) return fail("unbalanced \")\"", i);
        } else if (isOperand(c)) {
            if (!wantOperand) return fail("two operands in a row", i);
            wantOperand = false;
        } else if (isOperator(c)) {
            if (wantOperand) return fail("operator without a left operand", i);
            ++shape.operators;
            wantOperand = true;
        } else {
            return fail("unexpected character", i);
        }
    }
    if (wantOperand) return fail("no closing operand or \")\"", text.size());
    if (depth != 0) return fail("unclosed group", text.size());
    return shape;
}

// Draws that generating `text` consumed when no parenthesis pick met the cap of
// open groups: one pick per "(", per pass an operand pick, a closing check and
// an operator draw (one operator per pass), and the final operand pick.
inline int drawsWithoutCap(const ExpressionShape& shape) {
    return shape.openParens + 3 * shape.operators + 1;
}

// The state `random` reaches after `draws` more draws.
inline std::uint32_t stateAfter(RandomSource random, int draws) {
    for (int i = 0; i < draws; ++i)
        random.next();
    return random.state();
}

inline bool sameInstruction(const Instruction& a, const Instruction& b) {
    return a.kind == b.kind && a.variable == b.variable && a.comparison == b.comparison &&
           a.inputVariable == b.inputVariable && a.jumpTarget == b.jumpTarget &&
           std::strcmp(a.expression, b.expression) == 0;
}

inline std::string describe(const Instruction& in) {
    return std::string("{") + in.kind + ' ' + in.variable + ' ' + in.comparison + " '" +
           in.expression + "' " + in.inputVariable + ' ' + std::to_string(in.jumpTarget) + '}';
}

} // namespace tolvane::testing
