#pragma once

#include <algorithm>

#include "model/generation_settings.hpp"

namespace tolvane {

// Makes random expression texts from a pool of 100 symbol slots: the "x" slots
// first, then the digit slots, then the parenthesis slots.
struct ExpressionGenerator {
    static constexpr int TEXT_SIZE = 400;
    static constexpr int POOL_SLOTS = SYMBOL_POOL_SLOTS;
    static constexpr int MAX_OPEN_GROUPS = 20;
    // Longest length bound accepted; a longer one is cut to it, so that every
    // text still fits an instruction's expression field.
    static constexpr int MAX_LENGTH_BOUND = 200;

    char text[TEXT_SIZE] = {};
    char pool[POOL_SLOTS + 1] = {};
    int textLength = 0; // characters of `text` before its NUL

    // Fills the pool: `xs` slots of "x", then `digits` slots cycling "1".."9",
    // then `parens` slots alternating "(" and ")". Returns 1, or -1 (pool
    // unchanged) when the three counts do not add up to exactly 100.
    int fillPool(int digits, int xs, int parens);

    // Writes a fresh random expression into `text`. `xCount` and `digitCount`
    // must be the counts the pool was filled with: operands are drawn from the
    // first xCount + digitCount slots. `random` is the RandomSource; tests
    // pass draws of their own choosing.
    template <class Source>
    void generate(int lengthBound, int xCount, int digitCount, Source& random);

    // Sets `length` characters of `buffer` to NUL.
    static void clear(char* buffer, int length);
};

template <class Source>
void ExpressionGenerator::generate(int lengthBound, int xCount, int digitCount, Source& random) {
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
