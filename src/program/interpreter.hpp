#pragma once

#include <cstring>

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
//
// With DetectCycles, a run that comes back to an earlier state returns PENALTY
// at once, which is what it would return at the step limit: the state (the
// current instruction and the bits of W, X, Y, Z) decides everything that
// follows, so a repeated state repeats for ever. Every cycle passes a taken
// jump backwards, so the states after those jumps are compared with one saved
// state, saved again after the 1st, 2nd, 4th, 8th, ... such jump; a cycle is
// found within about twice its start plus its length. Only the evaluation
// state left in compiled records can differ from a run without the check.
template <bool DetectCycles = false, class Evaluate>
float runInstructions(const Instruction* instructions, int count, int stepLimit, float input,
                      Evaluate&& evaluate) {
    float variables[4] = {0.0f, input, 0.0f, 0.0f};
    int current = 1;
    int steps = 0;
    struct {
        int current = 0; // matches no state until the first save
        float variables[4] = {};
    } saved;
    int backwardJumps = 0;
    int nextSave = 1;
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
        if constexpr (DetectCycles) {
            // A jump to 0 ends the run and is no backward jump.
            if (instruction.jumpTarget >= 1 && instruction.jumpTarget <= current) {
                // The same bits mean the same future; zeros of different sign
                // compare unequal here and only let the run go on to the limit.
                if (saved.current == instruction.jumpTarget &&
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    std::memcmp(saved.variables, variables, sizeof variables) == 0)
                    return PENALTY;
                if (++backwardJumps == nextSave) {
                    saved.current = instruction.jumpTarget;
                    std::memcpy(saved.variables, variables, sizeof variables);
                    nextSave *= 2;
                }
            }
        }
        current = instruction.jumpTarget;
    }
    // Past the last instruction, or a jump to 0 (or below, which nothing generates).
    return variables[variableIndex('Y')];
}

} // namespace tolvane
