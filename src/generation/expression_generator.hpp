#pragma once

#include "generation/random_source.hpp"

namespace tolvane {

// Makes random expression texts from a pool of 100 symbol slots: the "x" slots
// first, then the digit slots, then the parenthesis slots.
struct ExpressionGenerator {
    static constexpr int TEXT_SIZE = 400;
    static constexpr int POOL_SLOTS = 100;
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
    // first xCount + digitCount slots.
    void generate(int lengthBound, int xCount, int digitCount, RandomSource& random);

    // Sets `length` characters of `buffer` to NUL.
    static void clear(char* buffer, int length);
};

} // namespace tolvane
