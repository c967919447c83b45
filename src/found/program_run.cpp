#include "found/program_run.hpp"

#include <cstdio>
#include <cstdlib>

#include "program/interpreter.hpp"

namespace tolvane {

const char* penaltyName(Penalty penalty) {
    switch (penalty) {
    case Penalty::None:
        return "none";
    case Penalty::DivisionByZero:
        return "division_by_zero";
    case Penalty::Range:
        return "range";
    case Penalty::StepLimit:
        return "step_limit";
    }
    return "none";
}

std::unique_ptr<Program> compiledProgram(const std::vector<Instruction>& instructions,
                                         int stepLimit) {
    auto program = std::make_unique<Program>();
    int k = 0;
    for (const Instruction& instruction : instructions)
        program->instructions[++k] = instruction;
    program->count = k;
    program->stepLimit = stepLimit;
    program->compileAll();
    return program;
}

RunOutcome runOutcome(Program& program, float input) {
    RunOutcome outcome;
    ExpressionValue last{0.0f, false};
    // A run that repeats a state ends at once, as it would at the step limit
    // (see Repeats): a header's limit of 2^31 - 1 costs a loop no more than
    // the search spent on it.
    outcome.y = runInstructions<Repeats::EndAtOnce>(
        program.instructions.data(), program.count, program.stepLimit, input, [&](int k, float x) {
            ++outcome.steps;
            CompiledExpression& expression = program.compiled[k];
            const float value = expression.evaluate(x, 0.0f);
            last = ExpressionValue{value, expression.error != 0};
            return last;
        });
    // The interpreter returns at once when an evaluation fails or leaves the
    // range, so only the last evaluation can have ended the run; a run that
    // returns PENALTY after a good last evaluation met the step limit. Y only
    // ever holds values inside the range, so PENALTY is never a plain result.
    if (last.failed)
        outcome.penalty = Penalty::DivisionByZero;
    else if (outcome.steps > 0 && (!(last.value < PENALTY) || !(last.value > -PENALTY)))
        outcome.penalty = Penalty::Range;
    else if (outcome.y == PENALTY) {
        // The step limit, met or (for a repeated state) certain: it took
        // every step.
        outcome.penalty = Penalty::StepLimit;
        outcome.steps = program.stepLimit;
    }
    return outcome;
}

std::vector<RunOutcome> runOutcomes(Program& program, const std::vector<float>& inputs) {
    std::vector<RunOutcome> outcomes;
    outcomes.reserve(inputs.size());
    for (const float input : inputs)
        outcomes.push_back(runOutcome(program, input));
    return outcomes;
}

std::string floatText(float value) {
    char text[32];
    // Whole numbers in full, without an exponent ("10", not "1e+01").
    if (value > -1e15f && value < 1e15f &&
        static_cast<float>(static_cast<long long>(value)) == value) {
        (void)std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        return text;
    }
    for (int digits = 1; digits <= 9; ++digits) {
        (void)std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        const auto back = static_cast<float>(std::strtod(text, nullptr));
        // NaN never reads back equal; 9 digits name every float.
        if (back == value || digits == 9) break;
    }
    return text;
}

} // namespace tolvane
