/*
 * Compiles a program's expressions in full and copies its instructions to and from the saved best
 * copy, touching slots 1 to count, so slots above it keep what they held.
 */
#include "program/program.hpp"

#include <cstring>

namespace tolvane {

void copyExpressionText(char (&destination)[EXPRESSION_TEXT_SIZE], const char* source) {
    // The limit leaves room for the NUL, so a longer text is cut to EXPRESSION_TEXT_SIZE - 1
    // characters.
    std::size_t length = ::strnlen(source, EXPRESSION_TEXT_SIZE - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

namespace {

// Copies the six fields of an instruction; the text only up to its NUL.
void copyInstruction(Instruction& to, const Instruction& from) {
    to.kind = from.kind;
    to.variable = from.variable;
    to.comparison = from.comparison;
    to.inputVariable = from.inputVariable;
    to.jumpTarget = from.jumpTarget;
    copyExpressionText(to.expression, from.expression);
}

} // namespace

void Program::compileAll() {
    for (int k = 1; k <= count; ++k)
        compiled[k].compile(instructions[k].expression, 0.0f, 0.0f);
}

void BestCopy::save(const Program& program) {
    for (int k = 1; k <= program.count; ++k)
        copyInstruction(instructions[k], program.instructions[k]);
    count = program.count;
}

void BestCopy::restore(Program& program) const {
    for (int k = 1; k <= count; ++k)
        copyInstruction(program.instructions[k], instructions[k]);
    program.count = count;
}

// k must be a slot that save has filled; compiled[k] is left as it was, so it needs compiling
// again when the text changes.
void BestCopy::restoreInstruction(Program& program, int k) const {
    copyInstruction(program.instructions[k], instructions[k]);
}

} // namespace tolvane
