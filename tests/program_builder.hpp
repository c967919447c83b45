// Small helpers for building hand-written programs in tests.
#pragma once

#include <initializer_list>
#include <memory>

#include "model/program.hpp"

namespace tolvane::testing {

inline Instruction assign(char variable, char inputVariable, const char* expression) {
    Instruction instruction;
    instruction.kind = 'S';
    instruction.variable = variable;
    instruction.inputVariable = inputVariable;
    copyExpressionText(instruction.expression, expression);
    return instruction;
}

inline Instruction jumpIf(char variable, char comparison, char inputVariable,
                          const char* expression, int target) {
    Instruction instruction;
    instruction.kind = 'I';
    instruction.variable = variable;
    instruction.comparison = comparison;
    instruction.inputVariable = inputVariable;
    copyExpressionText(instruction.expression, expression);
    instruction.jumpTarget = target;
    return instruction;
}

// A program holding `instructions` as numbers 1, 2, ..., with the step limit
// of the experiment, not yet compiled.
inline std::unique_ptr<Program> programOf(std::initializer_list<Instruction> instructions,
                                          int stepLimit = 130) {
    auto program = std::make_unique<Program>();
    int k = 0;
    for (const Instruction& instruction : instructions)
        program->instructions[++k] = instruction;
    program->count = k;
    program->stepLimit = stepLimit;
    return program;
}

// The same, compiled and ready to run.
inline std::unique_ptr<Program> compiledProgramOf(std::initializer_list<Instruction> instructions,
                                                  int stepLimit = 130) {
    auto program = programOf(instructions, stepLimit);
    program->compileAll();
    return program;
}

} // namespace tolvane::testing
