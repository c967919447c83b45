/*
 * Decides whether generation settings can be worked with, and whether a given instruction could
 * have come out of the generator under them. checkGeneratedInstruction tests the shares behind the
 * kind, variable and comparison, then hands the text to checkGeneratedExpression, which walks it
 * from left to right in the order in which the generator would write it. Each check returns at its
 * first problem, and an empty optional means that none was found. The explicit instantiations at
 * the top supply the RandomSource versions that program.hpp declares extern.
 */
#include "program/program_generation.hpp"

#include <string>

namespace tolvane {

template void Program::generate(bool, int, const GenerationSettings&, RandomSource&);
template void Program::generateInstruction(int, int, const GenerationSettings&, RandomSource&);

std::optional<Failure> checkGeneration(const GenerationSettings& g) {
    for (const GenerationKey& key : GENERATION_KEYS)
        if (g.*key.field < 0)
            return Failure::usage(std::string(key.name) + "=" + std::to_string(g.*key.field) +
                                  ": no share or count is negative");
    constexpr int LONGEST = ExpressionGenerator::MAX_LENGTH_BOUND;
    if (g.expressionLength > LONGEST)
        return Failure::usage("expression_length=" + std::to_string(g.expressionLength) +
                              ": the generator builds expressions of a length bound up to " +
                              std::to_string(LONGEST));
    // In 64 bits: a count may be as large as a field holds.
    std::int64_t slots = g.xSymbolShare;
    slots += g.parenShare;
    slots += g.digitShare;
    if (slots != SYMBOL_POOL_SLOTS)
        return Failure::usage("x_symbols=" + std::to_string(g.xSymbolShare) +
                              ", parentheses=" + std::to_string(g.parenShare) +
                              " and digits=" + std::to_string(g.digitShare) + " fill " +
                              std::to_string(slots) + " slots; the symbol pool has exactly " +
                              std::to_string(SYMBOL_POOL_SLOTS));
    // Here the three shares are known to be non-negative and to sum to SYMBOL_POOL_SLOTS, so this
    // int sum cannot overflow; zero means that parentheses fill the whole pool.
    if (g.xSymbolShare + g.digitShare == 0)
        return Failure::usage("x_symbols=0 and digits=0 leave the pool no operand to draw");
    return std::nullopt;
}

namespace {

// Whether a percent draw (1 to 100) can pick choice `index` of four whose
// first three shares are `shares`: the fourth takes the draws above the three
// running sums.
bool drawable(int index, std::int64_t first, std::int64_t second, std::int64_t third) {
    // indexIn gives -1 for a letter outside the four, which no draw picks.
    if (index < 0) return false;
    const std::int64_t sums[4] = {0, first, first + second, first + second + third};
    if (index == 3) return sums[3] < 100;
    const std::int64_t below = sums[index];
    const std::int64_t upTo = sums[index + 1];
    // Choice index takes the draws below + 1 to upTo, as far as they lie within 1 to 100. With
    // shares 30, 0 and 50 the sums are 0, 30, 30 and 80: index 1 has no draw because 30 > 30
    // fails, while index 3 takes 81 to 100.
    return upTo > below && below < 100;
}

int indexIn(const char* letters, char c) {
    for (int i = 0; letters[i] != '\0'; ++i)
        if (letters[i] == c) return i;
    return -1;
}

bool variableDrawable(char variable, const GenerationSettings& s) {
    const int index = indexIn("WXYZ", variable);
    return index >= 0 && drawable(index, s.wShare, s.xShare, s.yShare);
}

} // namespace

std::optional<Failure> checkGeneratedExpression(const char* text, const GenerationSettings& s) {
    // The pool of these counts (ExpressionGenerator::fillPool): digits cycle
    // from "1", so fewer than nine digit slots hold only the first digits; the
    // parentheses alternate from "(", so ")" needs two slots.
    const auto isOperand = [&](char c) {
        if (c == 'x') return s.xSymbolShare > 0;
        // With digitShare 3 the digit operands are '1' to '3'; from 9 upwards all nine digits are
        // there.
        return c >= '1' && c <= '9' && c - '0' <= s.digitShare;
    };
    const bool opens = s.parenShare > 0;
    const bool closes = s.parenShare > 1;
    const int bound = std::min(s.expressionLength, ExpressionGenerator::MAX_LENGTH_BOUND);
    const auto fail = [&](int at, const std::string& what) {
        return Failure::usage("the generator writes no expression '" + std::string(text) +
                              "': at character " + std::to_string(at + 1) + ", " + what);
    };
    const auto operand = [&](int at) -> std::optional<Failure> {
        const char c = text[at];
        if (c == '\0') return fail(at, "it ends where an operand should follow");
        if (c == '0') return fail(at, "the digit 0, which the pool does not hold");
        if (!isOperand(c))
            return fail(at, std::string("'") + c + "' where an operand of the pool should be");
        return std::nullopt;
    };
    // at moves past a character only once it has matched, so the NUL is never passed and text[at]
    // stays inside the string.
    int at = 0;
    int open = 0;
    while (true) {
        // One pass: groups opened, an operand, perhaps a ")", an operator.
        for (; text[at] == '('; ++at) {
            if (!opens) return fail(at, "a '(' from a pool without parentheses");
            if (open == ExpressionGenerator::MAX_OPEN_GROUPS)
                return fail(at, "more than " +
                                    std::to_string(ExpressionGenerator::MAX_OPEN_GROUPS) +
                                    " groups open");
            ++open;
        }
        if (auto problem = operand(at)) return problem;
        ++at;
        if (text[at] == ')') {
            if (open == 0) return fail(at, "a ')' with no group open");
            if (!closes) return fail(at, "a ')' before the end from a pool without one");
            --open;
            ++at;
        }
        const char op = text[at];
        if (op != '+' && op != '-' && op != '*' && op != '/')
            return fail(at, op == '\0' ? std::string("it ends where an operator should follow")
                                       : std::string("'") + op + "' where an operator should be");
        ++at;
        // The length is tested after an operator, so even the shortest text has one operator and
        // two operands. With a bound of 3, "x+1+x" is accepted: at is 2 after the first pass and 4
        // after the second, which ends the loop.
        if (at > bound) break;
    }
    if (auto problem = operand(at)) return problem;
    ++at;
    // Each group still open needs its own ')' here; this holds even where the pool has just one
    // parenthesis slot and closes is false.
    for (; open > 0; --open, ++at)
        if (text[at] != ')')
            return fail(at,
                        std::to_string(open) + (open == 1 ? " group" : " groups") + " left open");
    if (text[at] != '\0')
        return fail(at, "more than the length bound " + std::to_string(s.expressionLength) +
                            " lets the generator write");
    return std::nullopt;
}

std::optional<Failure> checkGeneratedInstruction(const Instruction& instruction,
                                                 const GenerationSettings& s) {
    const bool jump = instruction.kind == 'I';
    // A percent draw of 1 to 100 gives a jump when it is at most ifShare, so a share of 0 leaves
    // no jump and one of 100 no assignment.
    if (jump ? s.ifShare < 1 : s.ifShare >= 100)
        return Failure::usage(std::string(jump ? "a jump" : "an assignment") +
                              ", which the share if=" + std::to_string(s.ifShare) +
                              " leaves no draw");
    if (!variableDrawable(instruction.variable, s))
        return Failure::usage(std::string("the variable ") + instruction.variable +
                              ", which the variable shares leave no draw");
    // generateInstruction draws a comparison for assignments too, but it is tested for jumps
    // alone.
    if (jump && !drawable(indexIn("=><!", instruction.comparison), s.eqShare, s.gtShare, s.ltShare))
        return Failure::usage(std::string("the comparison ") + instruction.comparison +
                              ", which the comparison shares leave no draw");
    // The listing shows the input variable only where the expression holds x.
    bool showsInput = false;
    for (const char* c = instruction.expression; *c != '\0'; ++c)
        showsInput |= *c == 'x';
    if (showsInput && !variableDrawable(instruction.inputVariable, s))
        return Failure::usage(std::string("the variable ") + instruction.inputVariable +
                              " in the expression, which the variable shares leave no draw");
    return checkGeneratedExpression(instruction.expression, s);
}

} // namespace tolvane
