#include "generation/expression_generator.hpp"

#include <algorithm>
#include <cstring>

namespace tolvane {

void ExpressionGenerator::clear(char* buffer, int length) {
    if (length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
}

int ExpressionGenerator::fillPool(int digits, int xs, int parens) {
    if (digits + xs + parens != POOL_SLOTS) return -1;
    clear(pool, POOL_SLOTS + 1);
    char digit = '1';
    char paren = '(';
    for (int s = 0; s < POOL_SLOTS; ++s) {
        if (s < xs) {
            pool[s] = 'x';
        } else if (s < xs + digits) {
            pool[s] = digit;
            digit = digit == '9' ? '1' : static_cast<char>(digit + 1);
        } else {
            pool[s] = paren;
            paren = paren == '(' ? ')' : '(';
        }
    }
    return 1;
}

void ExpressionGenerator::generate(int lengthBound, int xCount, int digitCount,
                                   RandomSource& random) {
    static constexpr char OPERATORS[4] = {'+', '-', '*', '/'};
    // A pool with no operand slots would leave nothing to draw from.
    const int operandSlots = std::clamp(xCount + digitCount, 1, POOL_SLOTS);
    const int bound = std::min(lengthBound, MAX_LENGTH_BOUND);

    // Everything behind the new text ends up NUL: only what the last text
    // used needs clearing.
    clear(text, textLength);
    int p = 0;
    int openGroups = 0;
    // The order of the draws below decides every generated text: an operand
    // pick (repeated while it opens groups), a closing check, an operator.
    do {
        char symbol = pool[random.next() % POOL_SLOTS];
        while (symbol == '(' || symbol == ')') {
            if (openGroups == MAX_OPEN_GROUPS) {
                symbol = pool[random.next() % operandSlots];
                break;
            }
            text[p++] = '(';
            ++openGroups;
            symbol = pool[random.next() % POOL_SLOTS];
        }
        text[p] = symbol;
        // The closing check; a ")" written but not taken is overwritten by
        // the operator.
        const int closes = static_cast<int>(pool[random.next() % POOL_SLOTS] == ')') &
                           static_cast<int>(openGroups > 0);
        text[p + 1] = ')';
        openGroups -= closes;
        p += 1 + closes;
        text[p++] = OPERATORS[random.next() % 4];
    } while (p <= bound);
    text[p++] = pool[random.next() % operandSlots];
    while (openGroups-- > 0)
        text[p++] = ')';
    text[p] = '\0';
    textLength = p;
}

} // namespace tolvane
