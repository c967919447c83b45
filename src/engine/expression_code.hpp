#pragma once

#include <cstdint>

#include "expression/join.hpp"

namespace tolvane {

// An expression as straight-line code over float registers: register 0 holds
// x, register 1 y, the others constants and intermediate results. Within a
// group, quotients come first, then products, each rounded to float, and the
// terms are summed in double and rounded once; a divisor that is zero,
// negative zero or NaN fails the whole expression. Operations whose operands
// are all constant are done once, when the code is built, so an expression
// without x or y is a single constant.
struct alignas(64) ExpressionCode {
    // Generated expressions need at most 4 operations and 9 registers; the
    // code is kept to two cache lines, which is all that evaluating touches.
    static constexpr int REGISTER_CAPACITY = 15;
    static constexpr int OPERATION_CAPACITY = 15;
    // The longest text, and the most operands in one group, that straight-line code takes.
    static constexpr int TEXT_LIMIT = 48;
    static constexpr int GROUP_OPERAND_LIMIT = 20;

    enum class Code : std::uint8_t {
        Divide,
        Multiply,
        Add,
        Subtract,
        Sum,
        SumAdd,
        SumSubtract,
        SumEnd
    };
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
        TooLarge, // does not fit; the compiled record evaluates it
        Unbuilt,  // not built yet: its owner builds it before the first valueAt
    };
    struct Value {
        float value;
        bool failed;
    };

    Form form = Form::Constant;
    std::uint8_t result = 0;
    std::uint8_t operationCount = 0;
    std::uint8_t registerCount = 2;
    float registers[REGISTER_CAPACITY + 1] = {};
    Operation operations[OPERATION_CAPACITY] = {};

    // The value at x and y. Not for Form::TooLarge.
    Value valueAt(float x, float y) {
        if (form == Form::Straight) return run(x, y);
        if (form == Form::Failing) return {0.0f, true};
        return {registers[result], false};
    }

  private:
    Value run(float x, float y) {
        float* reg = registers;
        reg[0] = x;
        reg[1] = y;
        double sum = 0.0;
        for (const Operation* op = operations; op != operations + operationCount; ++op) {
            switch (op->code) {
            case Code::Divide: {
                const float divisor = reg[op->right];
                if (isZeroDivisor(divisor)) return {0.0f, true};
                reg[op->target] = reg[op->left] / divisor;
                break;
            }
            case Code::Multiply:
                reg[op->target] = reg[op->left] * reg[op->right];
                break;
            case Code::Add:
                reg[op->target] =
                    static_cast<float>(static_cast<double>(reg[op->left]) + reg[op->right]);
                break;
            case Code::Subtract:
                reg[op->target] =
                    static_cast<float>(static_cast<double>(reg[op->left]) - reg[op->right]);
                break;
            case Code::Sum:
                sum = reg[op->left];
                break;
            case Code::SumAdd:
                sum += reg[op->left];
                break;
            case Code::SumSubtract:
                sum -= reg[op->left];
                break;
            case Code::SumEnd:
                reg[op->target] = static_cast<float>(sum);
                break;
            }
        }
        return {reg[result], false};
    }
};

static_assert(sizeof(ExpressionCode) == 128, "two cache lines");

// Builds an ExpressionCode operation by operation.
class CodeBuilder {
  public:
    explicit CodeBuilder(ExpressionCode& code);

    static constexpr int X = 0;
    static constexpr int Y = 1;
    int constant(float value);
    int divide(int left, int right);
    int multiply(int left, int right);
    // The sum of terms[0] and the later terms, added or subtracted, in double.
    int sum(const int* terms, const bool* subtract, int count);
    // Sets the code's result and form.
    void finish(int resultRegister);

  private:
    int emit(ExpressionCode::Code code, int left, int right, bool withTarget = true);

    ExpressionCode& code_;
    // Set for every register as it is handed out; not cleared up front.
    bool isConstant_[ExpressionCode::REGISTER_CAPACITY + 1];
    bool full_ = false;
    bool failing_ = false;
    bool divides_ = false; // a division that may fail is in the code
};

// Builds the value of one group from its operands, given in text order.
class GroupBuilder {
  public:
    static constexpr int TERM_CAPACITY = 32;

    explicit GroupBuilder(CodeBuilder& builder) : builder_(builder) {}
    // Adds an operand (a register) joined to what comes before it.
    void operand(Join join, int reg);
    // Returns the register of the group's value.
    int finish();

  private:
    void finishTerm();

    CodeBuilder& builder_;
    int terms_[TERM_CAPACITY];
    bool subtract_[TERM_CAPACITY];
    int termCount_ = 0;
    int quotient_ = 0;
    int product_ = -1;
    Join termJoin_ = Join::First;
};

} // namespace tolvane
