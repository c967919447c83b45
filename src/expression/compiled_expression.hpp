#pragma once

#include <cstdint>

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
    static constexpr int TEXT_CAPACITY = 126;      // characters after normalisation
    static constexpr int GROUP_TEXT_ROWS = 30;
    static constexpr int GROUP_TEXT_SIZE = 50;     // 49 characters and NUL
    static constexpr int GROUP_CAPACITY = 27;      // 26 parenthesised groups and the outer level
    static constexpr int OPERAND_SLOTS = 20;
    static constexpr int OPERAND_SIZE = 10;        // 9 characters and NUL
    static constexpr int OPERATOR_ROW_SIZE = 27;   // 26 operators and the end mark 'F'
    // A group reads one operand per operator and one more, so the steps of all
    // groups together are at most the text's characters plus one per group.
    static constexpr int STEP_CAPACITY = TEXT_CAPACITY + GROUP_CAPACITY;

    // How a step's operand joins what comes before it in its group.
    enum class Join : std::uint8_t {
        First,    // first operand of the group
        Divide,   // divides the running quotient
        Multiply, // starts a new factor of the running product
        Add,      // starts a new term, added to the group's sum
        Subtract, // starts a new term, subtracted from the group's sum
        Drop,     // starts a new term that is computed but not added ("^")
    };
    enum class Source : std::uint8_t { Constant, X, Y, Group };

    struct Step {
        Join join;
        Source source;
        std::uint8_t group; // for Source::Group
        float constant;     // for Source::Constant
    };

    std::uint8_t error = 0;  // 1 when the last evaluation divided by zero
    char groups[GROUP_TEXT_ROWS][GROUP_TEXT_SIZE] = {};
    std::int8_t lastGroup = 0;
    char operands[GROUP_CAPACITY][OPERAND_SLOTS][OPERAND_SIZE] = {};
    char operators[GROUP_CAPACITY][OPERATOR_ROW_SIZE] = {};
    float values[GROUP_CAPACITY] = {};

    Step steps[STEP_CAPACITY] = {};
    std::uint8_t groupEnd[GROUP_CAPACITY] = {}; // steps of group g end before groupEnd[g]
    // Set when the text exceeds a capacity above; every evaluation then fails.
    bool capacityExceeded = false;

    // The same expression once more, as straight-line code over registers:
    // register 0 holds x, register 1 y, the others constants and results.
    // A group of one operand is that operand, and every operation whose
    // operands are all constant is done once, when compiling, so a text
    // without x or y is one constant. The operations, roundings and the zero
    // divisor test are those of evaluateGroup.
    static constexpr int REGISTER_CAPACITY = 255;
    static constexpr int OPERATION_CAPACITY = 255;
    enum class Code : std::uint8_t { Divide, Multiply, Add, Subtract, Sum, SumAdd, SumSubtract, SumEnd };
    struct Operation {
        Code code;
        std::uint8_t target;
        std::uint8_t left;
        std::uint8_t right;
    };
    enum class Form : std::uint8_t {
        Straight, // run `operations`
        Constant, // the value is registers[result]
        Failing,  // every evaluation divides by zero
        Grouped,  // too large for the registers: evaluate() does the work
    };
    Form form = Form::Constant;
    std::uint8_t result = 0;
    std::uint8_t operationCount = 0;
    std::uint8_t registerCount = 0;
    Operation operations[OPERATION_CAPACITY] = {};
    float registers[REGISTER_CAPACITY + 1] = {};

    // Compiles `text`, which is normalised in place (lower case, without blanks,
    // control characters and bytes 128..255), and returns its value at x and y,
    // or 0.0 when that test evaluation divided by zero. `error` is 0 afterwards.
    float compile(char* text, float x, float y);

    // Computes every group in order and returns the last one's value, or 0.0
    // with `error` set when a divisor was zero (or NaN).
    float evaluate(float x, float y);

    // Value of group g; 0.0 with `error` set when one of its divisors is zero.
    double evaluateGroup(std::int8_t g, float x, float y);

    // The value that evaluate(x, y) returns and whether it sets `error`, from
    // the straight-line code; leaves `error` and `values` alone.
    struct Value {
        float value;
        bool failed;
    };
    Value valueAt(float x, float y) {
        switch (form) {
        case Form::Constant: return {registers[result], false};
        case Form::Failing: return {0.0f, true};
        case Form::Grouped: {
            const float value = evaluate(x, y);
            return {value, error != 0};
        }
        case Form::Straight: break;
        }
        return runOperations(x, y);
    }

private:
    Value runOperations(float x, float y);
    void buildOperations();

    static void lowerCase(char* text);
    static void stripText(char* text);
    void splitGroups(char* work);
    void finishGroups();
    void tokenizeGroups();
    void tokenizeGroup(int g);
};

} // namespace tolvane
