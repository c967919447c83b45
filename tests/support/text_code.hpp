// The straight-line code of an expression text, read from the text.
#pragma once

#include <cstdlib>

#include "engine/expression_code.hpp"

namespace tolvane::testing {

namespace text_code_detail {

constexpr int OPERAND_LIMIT = ExpressionCode::GROUP_OPERAND_LIMIT;
constexpr int NUMBER_LIMIT = 9;

inline bool isNumberCharacter(char c) {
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

} // namespace text_code_detail

// Builds `code` straight from a text in the shape that generated expressions
// have: at most ExpressionCode::TEXT_LIMIT characters over x, y, digits, ".",
// the operators + - * / ^ and balanced, non-empty parentheses, each group an
// optional leading "-" and operands and operators in turn, at most
// ExpressionCode::GROUP_OPERAND_LIMIT operands in a group. Returns false for
// any other text, which then needs CompiledExpression::compile; for every
// text it takes, the value is exactly the compiled record's. The search builds
// its code from the draws instead (DrawnGenerator::compile); this reading of
// the text is what the tests, the fuzz target and the benchmarks compare with.
inline bool codeFromText(ExpressionCode& code, const char* text) {
    int length = 0;
    while (text[length] != '\0')
        if (++length > ExpressionCode::TEXT_LIMIT) return false;
    CodeBuilder builder(code);
    text_code_detail::TextReader reader(text, builder);
    const int reg = reader.group();
    if (reg < 0 || !reader.atEnd()) return false;
    builder.finish(reg);
    return code.form != ExpressionCode::Form::TooLarge;
}

} // namespace tolvane::testing
