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

// Whether a run that comes back to a state it was in goes on to the step
// limit (the plain behaviour) or ends there with PENALTY, which is what it
// ends with at the limit: the state (the current instruction and the bits of
// W, X, Y, Z) decides everything that follows, so a repeated state repeats
// for ever. Ending at once bounds a loop's work by the cycle's start and
// length instead of the step limit, as the search's runs are bounded.
enum class Repeats { RunToTheLimit, EndAtOnce };

// Runs instructions 1 to `count` for one input value and returns the final Y, or
// PENALTY. `evaluate(k, x)` gives instruction k's expression value at x; the
// interpreter calls it only for instructions it executes, in execution order.
template <Repeats OnRepeat = Repeats::RunToTheLimit, class Evaluate>
float runInstructions(const Instruction* instructions, int count, int stepLimit, float input,
                      Evaluate&& evaluate) {
    float variables[4] = {0.0f, input, 0.0f, 0.0f};
    int current = 1;
    int steps = 0;
    // The repeated-state check: every cycle passes a taken jump backwards, so
    // the states after those jumps are compared with one saved state, saved
    // again after the 1st, 2nd, 4th, 8th, ... such jump; a cycle is found
    // within about twice its start plus its length.
    [[maybe_unused]] float saved[4] = {};
    [[maybe_unused]] int savedCurrent = 0; // no state until the first save
    [[maybe_unused]] long backwardJumps = 0;
    [[maybe_unused]] long nextSave = 1;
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
        [[maybe_unused]] const int from = current;
        current = instruction.jumpTarget;
        if constexpr (OnRepeat == Repeats::EndAtOnce) {
            if (current >= 1 && current <= from) {
                if (savedCurrent == current &&
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    std::memcmp(saved, variables, sizeof saved) == 0)
                    return PENALTY;
                if (++backwardJumps == nextSave) {
                    savedCurrent = current;
                    std::memcpy(saved, variables, sizeof saved);
                    nextSave *= 2;
                }
            }
        }
    }
    // Past the last instruction, or a jump to 0 (or below, which nothing generates).
    return variables[variableIndex('Y')];
}

} // namespace tolvane
