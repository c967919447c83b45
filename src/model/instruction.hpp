#pragma once

#include <cstdint>

namespace tolvane {

// Bytes of an instruction's expression text, its terminating NUL included.
constexpr int EXPRESSION_TEXT_SIZE = 253;

// One instruction of a candidate program.
//   kind          'I' conditional jump, 'S' assignment
//   variable      'W', 'X', 'Y' or 'Z': assigned ('S') or compared, on the left ('I')
//   comparison    '=', '>', '<' or '!' (not equal); carried but unused by 'S'
//   inputVariable the variable that the expression symbol x stands for
//   expression    NUL-terminated text over x, digits, parentheses and + - * /
//   jumpTarget    instruction to continue at when an 'I' comparison holds; 0 ends the run
struct Instruction {
    char kind = 'S';
    char variable = 'Y';
    char comparison = '=';
    char inputVariable = 'X';
    char expression[EXPRESSION_TEXT_SIZE] = {};
    std::int32_t jumpTarget = 0;
};

// Copies a NUL-terminated expression text into an instruction's field, cutting it
// to the field's size so that the copy always ends with NUL.
void copyExpressionText(char (&destination)[EXPRESSION_TEXT_SIZE], const char* source);

} // namespace tolvane
