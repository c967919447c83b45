// Programs for tests: hand-written ones, and empty ones ready to generate into.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "model/experiment.hpp"
#include "program/program.hpp"

namespace tolvane::testing {

// Y = ... style: `variable` = the expression, with x standing for `inputVariable`.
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
inline std::unique_ptr<Program> programOf(const std::vector<Instruction>& instructions,
                                          int stepLimit = STEP_LIMIT) {
    auto program = std::make_unique<Program>();
    int k = 0;
    for (const Instruction& instruction : instructions)
        program->instructions[++k] = instruction;
    program->count = k;
    program->stepLimit = stepLimit;
    return program;
}

// The same, compiled and ready to run.
inline std::unique_ptr<Program> compiledProgramOf(const std::vector<Instruction>& instructions,
                                                  int stepLimit = STEP_LIMIT) {
    auto program = programOf(instructions, stepLimit);
    program->compileAll();
    return program;
}

// An empty program as the search sets one up: the symbol pool filled and the
// step limit set, ready for generate.
inline std::unique_ptr<Program> generatingProgram(int stepLimit = STEP_LIMIT) {
    auto program = std::make_unique<Program>();
    EXPECT_EQ(program->generator.fillPool(POOL_DIGIT_SLOTS, POOL_X_SLOTS, POOL_PAREN_SLOTS), 1);
    program->stepLimit = stepLimit;
    return program;
}

} // namespace tolvane::testing
