#pragma once

#include <cstdint>

#include "expression/join.hpp"

namespace tolvane {

// The compiled form of one expression text. The text is cut into groups: each
// parenthesised sub-expression becomes a group, replaced in the enclosing text
// by the label "@A", "@B", ... of its number; the outer level is the last group.
// Every group is a flat row of operands and operators, evaluated with all
// divisions first, then all multiplications, then additions and subtractions.
//
// Beside the group, operand and operator tables the record keeps `steps`, the
// same tables in a form that evaluates without any text work: numbers are
// converted once, when compiling.
struct CompiledExpression {
    static constexpr int TEXT_CAPACITY = 126; // characters after normalisation
    static constexpr int GROUP_TEXT_ROWS = 30;
    static constexpr int GROUP_TEXT_SIZE = 50; // 49 characters and NUL
    static constexpr int GROUP_CAPACITY = 27;  // 26 parenthesised groups and the outer level
    static constexpr int OPERAND_SLOTS = 20;
    static constexpr int OPERAND_SIZE = 10;      // 9 characters and NUL
    static constexpr int OPERATOR_ROW_SIZE = 27; // 26 operators and the end mark 'F'
    // A group reads one operand per operator and one more, so the steps of all
    // groups together are at most the text's characters plus one per group.
    static constexpr int STEP_CAPACITY = TEXT_CAPACITY + GROUP_CAPACITY;

    using Join = tolvane::Join;
    enum class Source : std::uint8_t { Constant, X, Y, Group };

    struct Step {
        Join join;
        Source source;
        std::uint8_t group; // for Source::Group
        float constant;     // for Source::Constant
    };

    std::uint8_t error = 0; // 1 when the last evaluation divided by zero
    char groups[GROUP_TEXT_ROWS][GROUP_TEXT_SIZE] = {};
    std::int8_t lastGroup = 0;
    char operands[GROUP_CAPACITY][OPERAND_SLOTS][OPERAND_SIZE] = {};
    char operators[GROUP_CAPACITY][OPERATOR_ROW_SIZE] = {};
    float values[GROUP_CAPACITY] = {};

    Step steps[STEP_CAPACITY] = {};
    std::uint8_t groupEnd[GROUP_CAPACITY] = {}; // steps of group g end before groupEnd[g]
    // Set when the text exceeds a capacity above; every evaluation then fails.
    bool capacityExceeded = false;

    // Compiles `text`, which is normalised in place (lower case, without blanks,
    // control characters and bytes 128..255), and returns its value at x and y,
    // or 0.0 when that test evaluation divided by zero. `error` is 0 afterwards.
    // The group, operand and operator tables that evaluate() reads.
    float compile(char* text, float x, float y);

    // Computes every group in order and returns the last one's value, or 0.0
    // with `error` set when a divisor was zero (or NaN).
    float evaluate(float x, float y);

    // Value of group g; 0.0 with `error` set when one of its divisors is zero.
    double evaluateGroup(std::int8_t g, float x, float y);

  private:
    static void lowerCase(char* text);
    static void stripText(char* text);
    void splitGroups(char* work);
    void finishGroups();
    void tokenizeGroups();
    void tokenizeGroup(int g);
};

} // namespace tolvane
