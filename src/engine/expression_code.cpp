#include "engine/expression_code.hpp"

#include <cstdlib>

namespace tolvane {

CodeBuilder::CodeBuilder(ExpressionCode& code) : code_(code) {
    code_.operationCount = 0;
    code_.registerCount = 2; // x and y
    isConstant_[CodeBuilder::X] = isConstant_[CodeBuilder::Y] = false;
}

int CodeBuilder::constant(float value) {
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
        double total = code_.registers[terms[0]];
        for (int i = 1; i < count; ++i) {
            const double term = code_.registers[terms[i]];
            total = subtract[i] ? total - term : total + term;
        }
        return constant(static_cast<float>(total));
    }
    if (count == 2) return emit(subtract[1] ? Code::Subtract : Code::Add, terms[0], terms[1]);
    emit(Code::Sum, terms[0], 0, false);
    for (int i = 1; i < count; ++i)
        emit(subtract[i] ? Code::SumSubtract : Code::SumAdd, terms[i], 0, false);
    return emit(Code::SumEnd, 0, 0);
}

void CodeBuilder::finish(int resultRegister) {
    using Form = ExpressionCode::Form;
    code_.result = static_cast<std::uint8_t>(resultRegister);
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

void GroupBuilder::operand(Join join, int reg) {
    switch (join) {
    case Join::First:
        quotient_ = reg;
        break;
    case Join::Divide:
        quotient_ = builder_.divide(quotient_, reg);
        break;
    case Join::Multiply:
        product_ = product_ < 0 ? quotient_ : builder_.multiply(product_, quotient_);
        quotient_ = reg;
        break;
    case Join::Add:
    case Join::Subtract:
    case Join::Drop:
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
    finishTerm();
    return builder_.sum(terms_, subtract_, termCount_);
}

namespace {

constexpr int TEXT_LIMIT = ExpressionCode::TEXT_LIMIT;
constexpr int OPERAND_LIMIT = ExpressionCode::GROUP_OPERAND_LIMIT;
constexpr int NUMBER_LIMIT = 9;

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// A recursive-descent reader of well-formed texts. Every parenthesised group
// is read before the text around it goes on, as the compiled record's groups
// are numbered, and the order in which independent groups are worked out does
// not change any value.
class TextReader {
  public:
    TextReader(const char* text, CodeBuilder& builder) : p_(text), builder_(builder) {}

    // Reads a group up to its ")" or the end of the text; -1 if malformed.
    int group() {
        GroupBuilder group(builder_);
        Join join = Join::First;
        int operands = 0;
        if (*p_ == '-') {
            // A leading minus reads as zero minus what follows.
            group.operand(Join::First, builder_.constant(0.0f));
            join = Join::Subtract;
            ++operands;
            ++p_;
        }
        for (;;) {
            const int reg = operand();
            if (reg < 0 || ++operands > OPERAND_LIMIT) return -1;
            group.operand(join, reg);
            switch (*p_) {
            case '/':
                join = Join::Divide;
                break;
            case '*':
                join = Join::Multiply;
                break;
            case '+':
                join = Join::Add;
                break;
            case '-':
                join = Join::Subtract;
                break;
            case '^':
                join = Join::Drop;
                break;
            default:
                return group.finish(); // ")" or the end; the caller checks which
            }
            ++p_;
        }
    }

    bool atEnd() const { return *p_ == '\0'; }

  private:
    int operand() {
        const char c = *p_;
        if (c == 'x' || c == 'y') {
            ++p_;
            return c == 'x' ? CodeBuilder::X : CodeBuilder::Y;
        }
        if (c == '(') {
            ++p_;
            const int reg = group();
            if (reg < 0 || *p_ != ')') return -1;
            ++p_;
            return reg;
        }
        if (!isNumberCharacter(c)) return -1;
        if (c >= '1' && c <= '9' && !isNumberCharacter(p_[1])) {
            ++p_;
            return builder_.constant(static_cast<float>(c - '0'));
        }
        char number[NUMBER_LIMIT + 1];
        int length = 0;
        while (isNumberCharacter(p_[length])) {
            if (length == NUMBER_LIMIT) return -1;
            number[length] = p_[length];
            ++length;
        }
        number[length] = '\0';
        p_ += length;
        return builder_.constant(static_cast<float>(std::strtod(number, nullptr)));
    }

    const char* p_;
    CodeBuilder& builder_;
};

} // namespace

bool ExpressionCode::compileText(const char* text) {
    int length = 0;
    while (text[length] != '\0')
        if (++length > TEXT_LIMIT) return false;
    CodeBuilder builder(*this);
    TextReader reader(text, builder);
    const int reg = reader.group();
    if (reg < 0 || !reader.atEnd()) return false;
    builder.finish(reg);
    return form != Form::TooLarge;
}

} // namespace tolvane
