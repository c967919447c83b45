#pragma once
// Exact rewrites of one expression: a shorter text that the interpreter
// computes to the same float (bit for bit) and the same division failures,
// for every finite value of x.

#include <optional>
#include <string>
#include <vector>

namespace tolvane {

struct ExpressionRewrite {
    std::string text;               // the new expression text, over x, lower case
    std::vector<std::string> rules; // what was rewritten, in the order first used
};

// The rewritten form of `text` (an instruction's expression, over x), or
// nothing when no rule applies or the text is not one this rewriter reads (not
// well formed, beyond the compiled record's limits, or using "^"). The result
// is never longer than the normalised text. With `onlyCompared` (a jump's
// expression) the value may be -0 where it was +0, or the other way round:
// a comparison does not tell them apart.
//
// It rests on one fact of the interpreter: x is always finite (an input is a
// finite number; every value stored into a variable passed the range check).
//
// `checkSamples` (for tests of the rules alone): whether a rewrite must also
// give the same value as the text at a few dozen values of x of every kind.
std::optional<ExpressionRewrite> rewriteExpression(const char* text, bool onlyCompared,
                                                   bool checkSamples = true);

} // namespace tolvane
