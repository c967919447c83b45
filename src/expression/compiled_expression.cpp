#include "expression/compiled_expression.hpp"

#include <cstdlib>
#include <cstring>

namespace tolvane {

namespace {

bool isOperator(char c) {
    return c == '*' || c == '+' || c == '-' || c == '/' || c == '^';
}
bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// The join that an operator gives to the operand behind it.
CompiledExpression::Join joinOf(char op) {
    using Join = CompiledExpression::Join;
    switch (op) {
    case '/':
        return Join::Divide;
    case '*':
        return Join::Multiply;
    case '+':
        return Join::Add;
    case '-':
        return Join::Subtract;
    default:
        return Join::Drop; // '^' has no arithmetic: its operand drops out of the sum
    }
}

} // namespace

void CompiledExpression::lowerCase(char* text) {
    for (char* p = text; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

void CompiledExpression::stripText(char* text) {
    char* out = text;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == ' ' || (c >= 1 && c <= 30) || c >= 128) continue;
        *out++ = *p;
    }
    *out = '\0';
}

void CompiledExpression::splitGroups(char* work) {
    for (;;) {
        // The rightmost "(" (never the sentinel at 0) holds no other "(" before
        // its first ")": inner and right-hand sub-expressions are labels already.
        int open = static_cast<int>(std::strlen(work)) - 1;
        while (open >= 1 && work[open] != '(')
            --open;
        if (open < 1) break;
        work[open] = '<'; // never found again, and stays if no ")" follows
        const char* close = std::strchr(work + open + 1, ')');
        if (close == nullptr) continue;

        const auto inner = static_cast<std::size_t>(close - (work + open + 1));
        if (lastGroup == GROUP_CAPACITY - 1 || inner > GROUP_TEXT_SIZE - 1) {
            capacityExceeded = true;
            return;
        }
        std::memcpy(groups[lastGroup], work + open + 1, inner);
        groups[lastGroup][inner] = '\0';
        work[open] = '@';
        work[open + 1] = static_cast<char>('A' + lastGroup);
        std::memmove(work + open + 2, close + 1, std::strlen(close + 1) + 1);
        ++lastGroup;
    }
    const std::size_t rest = std::strlen(work);
    if (rest > GROUP_TEXT_SIZE - 1) {
        capacityExceeded = true;
        return;
    }
    std::memcpy(groups[lastGroup], work, rest + 1);
}

void CompiledExpression::finishGroups() {
    char* outer = groups[lastGroup];
    std::memmove(outer, outer + 1, std::strlen(outer)); // drop the sentinel "@"
    for (int g = 0; g <= lastGroup; ++g) {
        char* text = groups[g];
        if (text[0] != '-') continue;
        // A leading minus reads as zero minus what follows.
        const std::size_t length = std::strlen(text);
        if (length + 1 > GROUP_TEXT_SIZE - 1) {
            capacityExceeded = true;
            return;
        }
        std::memmove(text + 1, text, length + 1);
        text[0] = '0';
    }
}

void CompiledExpression::tokenizeGroups() {
    for (int g = 0; g <= lastGroup && !capacityExceeded; ++g)
        tokenizeGroup(g);
}

void CompiledExpression::tokenizeGroup(int g) {
    int n = 0; // operands
    int m = 0; // operators
    for (const char* p = groups[g]; *p != '\0';) {
        if (isOperator(*p)) {
            if (m == OPERATOR_ROW_SIZE - 1) {
                capacityExceeded = true;
                return;
            }
            operators[g][m++] = *p++;
            continue;
        }
        if (n == OPERAND_SLOTS) {
            capacityExceeded = true;
            return;
        }
        char* slot = operands[g][n++];
        if (*p == '@' && p[1] != '\0') {
            // A label: the letter names the group.
            slot[0] = p[1];
            slot[1] = '\0';
            p += 2;
        } else if (isNumberCharacter(*p)) {
            // A run of digits and "." is one number.
            std::size_t length = 0;
            while (isNumberCharacter(p[length]))
                ++length;
            if (length > OPERAND_SIZE - 1) {
                capacityExceeded = true;
                return;
            }
            std::memcpy(slot, p, length);
            slot[length] = '\0';
            p += length;
        } else {
            // "x", "y", or any character that no rule takes.
            slot[0] = *p++;
            slot[1] = '\0';
        }
    }
    operators[g][m] = 'F';

    // The steps: operand i of the group joined by operator i - 1. The evaluator
    // reads one operand per operator and one more; an operand that the text
    // lacks reads as 0.
    int s = g == 0 ? 0 : groupEnd[g - 1];
    for (int i = 0; i <= m; ++i) {
        Step& step = steps[s++];
        step.join = i == 0 ? Join::First : joinOf(operators[g][i - 1]);
        step.source = Source::Constant;
        step.group = 0;
        step.constant = 0.0f;
        if (i >= n) continue;
        const char* operand = operands[g][i];
        const char c = operand[0];
        if (c >= '0' && c <= '9' && operand[1] == '\0') {
            step.constant = static_cast<float>(c - '0'); // what strtod gives, without its cost
        } else if (isNumberCharacter(c)) {
            step.constant = static_cast<float>(std::strtod(operand, nullptr));
        } else if (c == 'x') {
            step.source = Source::X;
        } else if (c == 'y') {
            step.source = Source::Y;
        } else if (c >= 'A' && c <= 'Z' && c - 'A' < g) {
            step.source = Source::Group;
            step.group = static_cast<std::uint8_t>(c - 'A');
        }
        // Any other operand (an unmatched "(" left as "<", a stray ")") reads as 0.
    }
    groupEnd[g] = static_cast<std::uint8_t>(s);
}

float CompiledExpression::compile(char* text, float x, float y) {
    lastGroup = 0;
    capacityExceeded = false;
    for (auto& group : groups)
        group[0] = '\0';

    lowerCase(text);
    stripText(text);
    const std::size_t length = std::strlen(text);
    if (length > TEXT_CAPACITY) {
        capacityExceeded = true;
    } else {
        // The "@" in front is a sentinel that the group search never examines.
        char work[TEXT_CAPACITY + 2];
        work[0] = '@';
        std::memcpy(work + 1, text, length + 1);
        splitGroups(work);
        if (!capacityExceeded) finishGroups();
        if (!capacityExceeded) tokenizeGroups();
    }
    if (capacityExceeded) lastGroup = 0;

    const float value = evaluate(x, y);
    if (error != 0) {
        error = 0;
        return 0.0f;
    }
    return value;
}

float CompiledExpression::evaluate(float x, float y) {
    error = 0;
    if (capacityExceeded) {
        error = 1;
        values[0] = 0.0f;
        return 0.0f;
    }
    for (std::int8_t g = 0; g <= lastGroup; ++g)
        values[g] = static_cast<float>(evaluateGroup(g, x, y));
    return error != 0 ? 0.0f : values[lastGroup];
}

double CompiledExpression::evaluateGroup(std::int8_t g, float x, float y) {
    // Quotients and products are rounded to float at every operation; the sum
    // of the terms is carried in double.
    double sum = 0.0;
    float product = 0.0f;
    bool hasProduct = false;
    float quotient = 0.0f;
    Join pending = Join::First;

    auto finishTerm = [&] {
        const float term = hasProduct ? product * quotient : quotient;
        if (pending == Join::First)
            sum = term;
        else if (pending == Join::Add)
            sum += term;
        else if (pending == Join::Subtract)
            sum -= term;
        hasProduct = false;
    };

    for (int s = g == 0 ? 0 : groupEnd[g - 1]; s < groupEnd[g]; ++s) {
        const Step& step = steps[s];
        float value = step.constant;
        if (step.source == Source::X)
            value = x;
        else if (step.source == Source::Y)
            value = y;
        else if (step.source == Source::Group)
            value = values[step.group];

        switch (step.join) {
        case Join::First:
            quotient = value;
            break;
        case Join::Divide:
            if (isZeroDivisor(value)) {
                error = 1;
                return 0.0;
            }
            quotient = quotient / value;
            break;
        case Join::Multiply:
            product = hasProduct ? product * quotient : quotient;
            hasProduct = true;
            quotient = value;
            break;
        case Join::Add:
        case Join::Subtract:
        case Join::Drop:
            finishTerm();
            pending = step.join;
            quotient = value;
            break;
        }
    }
    finishTerm();
    return sum;
}

} // namespace tolvane
