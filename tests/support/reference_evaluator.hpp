// A deliberately plain evaluator of a compiled record's text tables, written
// step by step from the description of the evaluation and sharing no code with
// CompiledExpression::evaluate. It reads only `lastGroup`, `operands` and
// `operators`; number operands are converted from their text at every
// evaluation. Tests compare the two bit for bit, so that faster ways of
// evaluating have to keep every result.
//
// The record must come from a compile into a zero-initialised record, so that
// operand slots that the compile did not write are empty: an operand that a
// group's operators lack then reads as an empty slot, which is 0.
#pragma once

#include <cmath>
#include <cstdlib>

#include "expression/compiled_expression.hpp"

namespace tolvane::testing {

struct ReferenceResult {
    float value = 0.0f;
    bool error = false;
    float values[CompiledExpression::GROUP_CAPACITY] = {};
};

class ReferenceEvaluator {
  public:
    explicit ReferenceEvaluator(const CompiledExpression& record) : record_(record) {}

    ReferenceResult evaluate(float x, float y) const {
        ReferenceResult result;
        for (int g = 0; g <= record_.lastGroup; ++g) {
            bool groupError = false;
            const double value = evaluateGroup(g, x, y, result.values, groupError);
            result.values[g] = groupError ? 0.0f : static_cast<float>(value);
            if (groupError) result.error = true;
        }
        result.value = result.error ? 0.0f : result.values[record_.lastGroup];
        return result;
    }

  private:
    // Room for one operand per operator position of a group's row.
    static constexpr int LIST_SIZE = CompiledExpression::OPERATOR_ROW_SIZE;

    // The value of one operand text; an empty slot (an operand that the text
    // lacks) is of no known kind.
    static float operandValue(const char* text, float x, float y, const float* groupValues) {
        const char c = text[0];
        if ((c >= '0' && c <= '9') || c == '.')
            return static_cast<float>(std::strtod(text, nullptr));
        if (c == 'x') return x;
        if (c == 'y') return y;
        // Groups are computed in order; a slot not yet computed in this
        // evaluation still holds 0.
        if (c >= 'A' && c <= 'Z') return groupValues[c - 'A'];
        return 0.0f; // no known kind, or missing
    }

    double evaluateGroup(int g, float x, float y, const float* groupValues, bool& error) const {
        // 1. Load operand n and operator n until the operator is "F". Past the
        //    operand row's 20 slots every operand is one that the text lacks.
        float value[LIST_SIZE] = {};
        char op[LIST_SIZE] = {};
        int last = -1;
        for (int n = 0; n < LIST_SIZE && last < 0; ++n) {
            value[n] = n < CompiledExpression::OPERAND_SLOTS
                           ? operandValue(record_.operands[g][n], x, y, groupValues)
                           : 0.0f;
            op[n] = record_.operators[g][n];
            if (op[n] == 'F') last = n;
        }
        if (last < 0) { // a row without its end mark stops at the list's end
            last = LIST_SIZE - 1;
            op[last] = 'F';
        }

        // Removes value j + 1 and operator j, shifting what follows down by one.
        auto removeAfter = [&](int j) {
            for (int k = j + 1; k < last; ++k)
                value[k] = value[k + 1];
            for (int k = j; k < last; ++k)
                op[k] = op[k + 1];
            --last;
        };

        // 2. Division pass. A zero divisor, or a NaN one, fails the group.
        for (int j = 0; j <= last; ++j) {
            while (op[j] == '/') {
                const float divisor = value[j + 1];
                if (divisor == 0.0f || std::isnan(divisor)) {
                    error = true;
                    return 0.0;
                }
                value[j] = value[j] / divisor;
                removeAfter(j);
            }
        }

        // 3. Multiplication pass.
        for (int j = 0; j <= last; ++j) {
            while (op[j] == '*') {
                value[j] = value[j] * value[j + 1];
                removeAfter(j);
            }
        }

        // 4. Additive pass in double; any other operator adds nothing.
        double sum = value[0];
        for (int i = 0; i <= last; ++i) {
            if (op[i] == '+') sum += value[i + 1];
            if (op[i] == '-') sum -= value[i + 1];
        }
        return sum;
    }

    const CompiledExpression& record_;
};

} // namespace tolvane::testing
