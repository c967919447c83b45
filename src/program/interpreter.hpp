#pragma once

#include "model/instruction.hpp"
#include "model/program_limits.hpp"

namespace tolvane {

// The value of one executed instruction's expression, and whether its
// evaluation divided by zero.
struct ExpressionValue {
    float value;
    bool failed;
};

// Variables W, X, Y, Z live at indices 0..3 ('W' is 87 in ASCII); the mask keeps
// any other letter inside the four.
inline int variableIndex(char letter) {
    return (letter - 'W') & 3;
}

// Runs instructions 1 to `count` for one input value and returns the final Y, or
// PENALTY. `evaluate(k, x)` gives instruction k's expression value at x; the
// interpreter calls it only for instructions it executes, in execution order.
template <class Evaluate>
float runInstructions(const Instruction* instructions, int count, int stepLimit, float input,
                      Evaluate&& evaluate) {
    float variables[4] = {0.0f, input, 0.0f, 0.0f};
    int current = 1;
    int steps = 0;
    while (current >= 1 && current <= count) {
        // The limit is tested before anything of the instruction is done.
        if (steps >= stepLimit) return PENALTY;
        ++steps;
        const Instruction& instruction = instructions[current];
        const ExpressionValue e =
            evaluate(current, variables[variableIndex(instruction.inputVariable)]);
        if (e.failed) return PENALTY;
        // A NaN fails both tests.
        if (!(e.value < PENALTY) || !(e.value > -PENALTY)) return PENALTY;

        float& variable = variables[variableIndex(instruction.variable)];
        if (instruction.kind == 'S') {
            variable = e.value;
            ++current;
            continue;
        }
        bool taken = false;
        switch (instruction.comparison) {
        case '=':
            taken = variable == e.value;
            break;
        case '>':
            taken = variable > e.value;
            break;
        case '<':
            taken = variable < e.value;
            break;
        case '!':
            taken = variable != e.value;
            break;
        default:
            break;
        }
        if (!taken) {
            ++current;
            continue;
        }
        current = instruction.jumpTarget;
    }
    // Past the last instruction, or a jump to 0 (or below, which nothing generates).
    return variables[variableIndex('Y')];
}

} // namespace tolvane
