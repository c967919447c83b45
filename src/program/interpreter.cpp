/*
 * Runs a program for one input by passing its instructions to the shared interpreter loop, with a
 * callback that evaluates compiled expressions.
 */
#include "program/interpreter.hpp"

#include "program/program.hpp"

namespace tolvane {

float Program::run(float input, Repeats onRepeat) {
    auto evaluate = [this](int k, float x) {
        // Indexed by instruction number from 1, as instructions is.
        CompiledExpression& expression = compiled[k];
        const float value = expression.evaluate(x, 0.0f);
        return ExpressionValue{value, expression.error != 0};
    };
    if (onRepeat == Repeats::EndAtOnce)
        return runInstructions<Repeats::EndAtOnce>(instructions.data(), count, stepLimit, input,
                                                   evaluate);
    return runInstructions(instructions.data(), count, stepLimit, input, evaluate);
}

} // namespace tolvane
