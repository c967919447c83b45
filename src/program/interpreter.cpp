#include "program/interpreter.hpp"

#include "program/program.hpp"

namespace tolvane {

float Program::run(float input) {
    return runInstructions(instructions.data(), count, stepLimit, input, [this](int k, float x) {
        CompiledExpression& expression = compiled[k];
        const float value = expression.evaluate(x, 0.0f);
        return ExpressionValue{value, expression.error != 0};
    });
}

} // namespace tolvane
