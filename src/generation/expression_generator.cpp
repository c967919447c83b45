/*
 * Lays out the symbol pool with the operand slots in front, so that generate() gets a sure operand
 * from a draw modulo their count.
 */
#include "generation/expression_generator.hpp"

#include <cstring>

namespace tolvane {

void ExpressionGenerator::clear(char* buffer, int length) {
    // A negative length would convert to a huge size_t.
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
            // An odd count gives one "(" more: 33 slots hold 17 "(" and 16 ")".
            pool[s] = paren;
            paren = paren == '(' ? ')' : '(';
        }
    }
    return 1;
}

} // namespace tolvane
