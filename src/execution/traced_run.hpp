#pragma once

#include <cstdint>
#include <cstring>

#include "execution/interpreter.hpp"
#include "expression/expression_code.hpp"

namespace tolvane {

// What one executed instruction does besides evaluating its expression.
enum class Test : std::uint8_t {
    Assign,   // 'S': the variable takes the value
    Equal,    // 'I' with '=': jump when the variable equals the value
    Greater,  // '>'
    Less,     // '<'
    NotEqual, // '!'
    Never,    // 'I' with any other comparison: never jumps
};

// The fields of an instruction that a run reads, decoded once: variable
// indices instead of letters, the kind and comparison as one test.
struct RunStep {
    std::uint8_t input = 1;    // index of the variable that x stands for
    std::uint8_t variable = 2; // index of the variable assigned or compared
    Test test = Test::Assign;
    std::int32_t jumpTarget = 0;

    bool operator==(const RunStep&) const = default;
};

inline RunStep runStepOf(char kind, char variable, char comparison, char inputVariable,
                         std::int32_t jumpTarget) {
    RunStep step;
    step.input = static_cast<std::uint8_t>(variableIndex(inputVariable));
    step.variable = static_cast<std::uint8_t>(variableIndex(variable));
    step.jumpTarget = jumpTarget;
    if (kind == 'S') {
        step.test = Test::Assign;
        return step;
    }
    switch (comparison) {
    case '=':
        step.test = Test::Equal;
        break;
    case '>':
        step.test = Test::Greater;
        break;
    case '<':
        step.test = Test::Less;
        break;
    case '!':
        step.test = Test::NotEqual;
        break;
    default:
        step.test = Test::Never;
        break;
    }
    return step;
}

// One run of a program for one input: its result and the instructions it executed.
struct RunTrace {
    std::uint64_t executed[2] = {};
    float y = 0.0f;

    bool executes(int k) const { return (executed[k >> 6] >> (k & 63) & 1u) != 0; }
    void mark(int k) { executed[k >> 6] |= std::uint64_t{1} << (k & 63); }
};

// runInstructions<true> over decoded steps and straight-line code, marking in
// `trace` every instruction it executes. Instruction k's value is
// codes[k].valueAt(x, 0); a record still Form::Unbuilt or Form::TooLarge is
// handed to `slow(k, x)`, which builds it if need be and returns its
// ExpressionValue. Returns the final Y or PENALTY, as runInstructions does.
template <class Slow>
float runTraced(const RunStep* steps, ExpressionCode* codes, int count, int stepLimit, float input,
                RunTrace& trace, Slow&& slow) {
    float variables[4] = {0.0f, input, 0.0f, 0.0f};
    int current = 1;
    int stepsTaken = 0;
    struct {
        int current = 0; // matches no state until the first save
        float variables[4] = {};
    } saved;
    int backwardJumps = 0;
    int nextSave = 1;
    while (current >= 1 && current <= count) {
        if (stepsTaken >= stepLimit) return PENALTY;
        ++stepsTaken;
        trace.mark(current);
        const RunStep& step = steps[current];
        ExpressionCode& code = codes[current];
        const float x = variables[step.input];
        ExpressionValue e{};
        if (code.form >= ExpressionCode::Form::TooLarge) [[unlikely]] {
            e = slow(current, x);
        } else {
            const ExpressionCode::Value v = code.valueAt(x, 0.0f);
            e = {v.value, v.failed};
        }
        if (e.failed) return PENALTY;
        // A NaN fails both tests.
        if (!(e.value < PENALTY) || !(e.value > -PENALTY)) return PENALTY;

        float& variable = variables[step.variable];
        bool taken = false;
        switch (step.test) {
        case Test::Assign:
            variable = e.value;
            break;
        case Test::Equal:
            taken = variable == e.value;
            break;
        case Test::Greater:
            taken = variable > e.value;
            break;
        case Test::Less:
            taken = variable < e.value;
            break;
        case Test::NotEqual:
            taken = variable != e.value;
            break;
        case Test::Never:
            break;
        }
        if (!taken) {
            ++current;
            continue;
        }
        // A repeated state at a backward jump repeats for ever (see runInstructions).
        if (step.jumpTarget >= 1 && step.jumpTarget <= current) {
            if (saved.current == step.jumpTarget &&
                // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                std::memcmp(saved.variables, variables, sizeof variables) == 0)
                return PENALTY;
            if (++backwardJumps == nextSave) {
                saved.current = step.jumpTarget;
                std::memcpy(saved.variables, variables, sizeof variables);
                nextSave *= 2;
            }
        }
        current = step.jumpTarget;
    }
    return variables[variableIndex('Y')];
}

} // namespace tolvane
