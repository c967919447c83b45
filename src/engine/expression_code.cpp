/*
 * Turns the operands of an arithmetic expression into straight-line register code in an
 * ExpressionCode. GroupBuilder collects operands into quotients, products and signed terms, and
 * passes each operation to CodeBuilder, which computes it at once when its inputs are constant and
 * emits it otherwise. Lack of room and constant zero divisors only set flags, so building runs on
 * and finish, called last, picks the form from them.
 */
#include "engine/expression_code.hpp"

#include <cstdlib>

namespace tolvane {

CodeBuilder::CodeBuilder(ExpressionCode& code) : code_(code) {
    code_.operationCount = 0;
    code_.registerCount = 2; // x and y
    isConstant_[CodeBuilder::X] = isConstant_[CodeBuilder::Y] = false;
}

int CodeBuilder::constant(float value) {
    // The 0 returned when full is a mere placeholder: full_ stays set, so finish reports TooLarge.
    if (code_.registerCount == ExpressionCode::REGISTER_CAPACITY) {
        full_ = true;
        return 0;
    }
    const int reg = code_.registerCount++;
    code_.registers[reg] = value;
    isConstant_[reg] = true;
    return reg;
}

int CodeBuilder::divide(int left, int right) {
    const float divisor = code_.registers[right];
    if (isConstant_[right] && isZeroDivisor(divisor)) {
        failing_ = true;
        return left;
    }
    if (isConstant_[left] && isConstant_[right]) return constant(code_.registers[left] / divisor);
    // Set even for a nonzero constant divisor, as in x / 2.
    divides_ = true;
    return emit(ExpressionCode::Code::Divide, left, right);
}

int CodeBuilder::multiply(int left, int right) {
    if (isConstant_[left] && isConstant_[right])
        return constant(code_.registers[left] * code_.registers[right]);
    return emit(ExpressionCode::Code::Multiply, left, right);
}

int CodeBuilder::sum(const int* terms, const bool* subtract, int count) {
    using Code = ExpressionCode::Code;
    // One term is its own value: rounding it to double and back changes nothing.
    if (count == 1) return terms[0];
    bool allConstant = true;
    for (int i = 0; i < count; ++i)
        allConstant = allConstant && isConstant_[terms[i]];
    if (allConstant) {
        // Summed in double and rounded once: 16777216 + 1 + 1 gives 16777218, where float steps
        // would lose both ones.
        double total = code_.registers[terms[0]];
        for (int i = 1; i < count; ++i) {
            const double term = code_.registers[terms[i]];
            total = subtract[i] ? total - term : total + term;
        }
        return constant(static_cast<float>(total));
    }
    if (count == 2) return emit(subtract[1] ? Code::Subtract : Code::Add, terms[0], terms[1]);
    // Longer sums run as a chain in which only SumEnd takes a register: x - y + 3 becomes Sum,
    // SumSubtract, SumAdd, SumEnd.
    emit(Code::Sum, terms[0], 0, false);
    for (int i = 1; i < count; ++i)
        emit(subtract[i] ? Code::SumSubtract : Code::SumAdd, terms[i], 0, false);
    return emit(Code::SumEnd, 0, 0);
}

void CodeBuilder::finish(int resultRegister) {
    using Form = ExpressionCode::Form;
    code_.result = static_cast<std::uint8_t>(resultRegister);
    // Tested first, since placeholder registers make the other findings meaningless.
    if (full_)
        code_.form = Form::TooLarge;
    else if (failing_)
        code_.form = Form::Failing;
    // A constant result still needs the code when one of its divisions may
    // fail, as one in a term after "^" can.
    else if (isConstant_[resultRegister] && !divides_)
        code_.form = Form::Constant;
    else
        code_.form = Form::Straight;
}

int CodeBuilder::emit(ExpressionCode::Code code, int left, int right, bool withTarget) {
    if (code_.operationCount == ExpressionCode::OPERATION_CAPACITY ||
        (withTarget && code_.registerCount == ExpressionCode::REGISTER_CAPACITY)) {
        full_ = true;
        return 0;
    }
    const int target = withTarget ? code_.registerCount++ : 0;
    if (withTarget) isConstant_[target] = false;
    code_.operations[code_.operationCount++] = {code, static_cast<std::uint8_t>(target),
                                                static_cast<std::uint8_t>(left),
                                                static_cast<std::uint8_t>(right)};
    return target;
}

// Division binds tighter than multiplication: 8 / 2 * 3 / 4 holds product 4 and quotient 3 / 4,
// which finishTerm multiplies to 3.
void GroupBuilder::operand(Join join, int reg) {
    switch (join) {
    case Join::First:
        quotient_ = reg;
        break;
    case Join::Divide:
        quotient_ = builder_.divide(quotient_, reg);
        break;
    case Join::Multiply:
        // A negative product_ means the term has no factor yet.
        product_ = product_ < 0 ? quotient_ : builder_.multiply(product_, quotient_);
        quotient_ = reg;
        break;
    case Join::Add:
    case Join::Subtract:
    case Join::Drop:
        // Must precede the new termJoin_, because finishTerm still reads the join of the term it
        // closes.
        finishTerm();
        termJoin_ = join;
        quotient_ = reg;
        break;
    }
}

void GroupBuilder::finishTerm() {
    const int term = product_ < 0 ? quotient_ : builder_.multiply(product_, quotient_);
    // A term after "^" keeps its divisions, for their zero test, but adds nothing.
    if (termJoin_ != Join::Drop && termCount_ < TERM_CAPACITY) {
        terms_[termCount_] = term;
        subtract_[termCount_++] = termJoin_ == Join::Subtract;
    }
    product_ = -1;
}

int GroupBuilder::finish() {
    // The last term is still pending, as operand closes a term only when the next begins.
    finishTerm();
    return builder_.sum(terms_, subtract_, termCount_);
}

} // namespace tolvane
