/*
 * Turns a program into a written formula for Y over exact real numbers. The instructions are
 * followed symbolically: each variable holds an immutable expression tree in X, and every jump
 * that the path's known facts do not settle splits the path in two, one side with the condition
 * and the other with its negation. Each path ends as one piece, a value or a penalty with the
 * conditions collected on the way, and the pieces are then printed as plain text, LaTeX or SymPy
 * code. Trees share subtrees, so each carries its written size, and limits on size, paths and
 * steps end the work with a failure message or leave an expression unsimplified.
 */
#include "found/formula.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "found/program_run.hpp"
#include "found/simplify.hpp"
#include "io/printable.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"
#include "program/value_list.hpp"

namespace tolvane {

namespace {

// Splits can double the paths at every undecided jump, so this limit and MOST_STEPS bound the work
// of followPaths, whatever the program's own step limit is.
constexpr std::size_t MOST_PATHS = 256;
constexpr std::size_t MOST_CHARACTERS = 200000;
constexpr long MOST_STEPS = 100000; // instructions followed, over all paths
// Trees written out larger than this are compared, solved and evaluated no
// further (shared subtrees make their written size grow fast).
constexpr double LARGEST_WORKED_ON = 2000;

// An exact rational, kept small enough that sums and products of two fit in
// 128 bits; an operation whose result does not fit gives nothing.
struct Rational {
    // Kept in lowest terms with d > 0, zero being 0/1. The defaulted comparison and the
    // cross-multiplying compare() both depend on that, so computed values go through rational(),
    // and code that builds one directly has to keep the form.
    std::int64_t n = 0;
    std::int64_t d = 1;
    bool operator==(const Rational&) const = default;
};

__extension__ typedef __int128 Wide; // products of two rationals' parts

// Parts stay below 2^62 in size, so a product of two is below 2^124 and the sum of two such
// products below 2^125, which a signed 128-bit integer holds.
constexpr Wide RATIONAL_LIMIT = static_cast<Wide>(1) << 62;

// Brings n/d to the normal form: the sign moves to n, then both are divided by their greatest
// common divisor. For 6/-4 that is -6/4, divisor 2, result -3/2. Nothing comes back for d = 0 or
// when a reduced part is still out of range; the range is tested after reducing so that a large
// but reducible result is kept.
std::optional<Rational> rational(Wide n, Wide d) {
    if (d == 0) return std::nullopt;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    Wide a = n < 0 ? -n : n;
    Wide b = d;
    while (b != 0) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    if (a > 1) {
        n /= a;
        d /= a;
    }
    if (n >= RATIONAL_LIMIT || n <= -RATIONAL_LIMIT || d >= RATIONAL_LIMIT) return std::nullopt;
    return Rational{static_cast<std::int64_t>(n), static_cast<std::int64_t>(d)};
}

std::optional<Rational> plus(Rational a, Rational b) {
    return rational(Wide{a.n} * b.d + Wide{b.n} * a.d, Wide{a.d} * b.d);
}
std::optional<Rational> minus(Rational a, Rational b) {
    return rational(Wide{a.n} * b.d - Wide{b.n} * a.d, Wide{a.d} * b.d);
}
std::optional<Rational> times(Rational a, Rational b) {
    return rational(Wide{a.n} * b.n, Wide{a.d} * b.d);
}
// Dividing by zero makes the new denominator 0, which rational() refuses, so no separate test is
// needed. A negative divisor is handled there too: 1/2 over -3/4 gives 4/-6, then -2/3.
std::optional<Rational> over(Rational a, Rational b) {
    return rational(Wide{a.n} * b.d, Wide{a.d} * b.n);
}
// Cross-multiplication keeps the order because both denominators are positive: 1/3 against 2/5
// compares 5 with 6 and gives -1.
int compare(Rational a, Rational b) {
    const Wide l = Wide{a.n} * b.d;
    const Wide r = Wide{b.n} * a.d;
    return l < r ? -1 : l > r ? 1 : 0;
}

// An expression in X over the rationals.
struct Sym;
using SymPtr = std::shared_ptr<const Sym>;
// Nodes are const and shared: a variable used twice in an expression puts the same subtree in two
// places, so a tree can be small in memory and huge when written out. a and b are null for Number
// and X and set for the four operations.
struct Sym {
    enum class Kind : std::uint8_t { Number, X, Add, Subtract, Multiply, Divide } kind;
    Rational value; // Number
    SymPtr a, b;
    // Squaring a variable takes the size s to 2s + 1, so ten squarings starting from X reach 2047,
    // past LARGEST_WORKED_ON. A double keeps growing, at worst to infinity, and still compares as
    // too large where an integer would overflow.
    double size = 1; // nodes of the tree written out
};

SymPtr number(Rational value) {
    return std::make_shared<const Sym>(Sym{Sym::Kind::Number, value, nullptr, nullptr, 1});
}
SymPtr number(std::int64_t value) {
    return number(Rational{value, 1});
}
SymPtr variableX() {
    static const SymPtr x = std::make_shared<const Sym>(Sym{Sym::Kind::X, {}, nullptr, nullptr, 1});
    return x;
}
bool isNumber(const SymPtr& s, std::int64_t value) {
    return s->kind == Sym::Kind::Number && s->value == Rational{value, 1};
}
bool isNegativeNumber(const SymPtr& s) {
    return s->kind == Sym::Kind::Number && s->value.n < 0;
}
// Builds the operation as given, without simplifying. canonical() has to use this rather than
// add() or subtract(), which call canonical() again.
SymPtr node(Sym::Kind kind, SymPtr a, SymPtr b) {
    const double size = a->size + b->size + 1;
    return std::make_shared<const Sym>(Sym{kind, {}, std::move(a), std::move(b), size});
}

// Compares structure, not algebra, so false means only "not shown to be equal": X*X + 1 and 1 +
// X*X differ here. The pointer test settles shared subtrees of any size at once; otherwise the
// size limit keeps the recursion from walking a tree that is vast when written out.
bool same(const SymPtr& a, const SymPtr& b) {
    if (a == b) return true;
    if (a->kind != b->kind || a->size != b->size || a->size > LARGEST_WORKED_ON) return false;
    if (a->kind == Sym::Kind::Number) return a->value == b->value;
    if (a->kind == Sym::Kind::X) return true;
    return same(a->a, b->a) && same(a->b, b->b);
}

std::optional<std::pair<Rational, Rational>> linear(const SymPtr& s);
SymPtr canonical(const SymPtr& s);

// Real arithmetic, with what is the same number in reals made so: constants
// computed, x+0, x*1, x/1, x-x, x*0 and 0/x (the formula is claimed only where
// the program does not divide by zero).
SymPtr subtract(const SymPtr& a, const SymPtr& b);
SymPtr add(const SymPtr& a, const SymPtr& b) {
    // When both are numbers but the sum does not fit a Rational, the code falls through and the
    // sum stays as an unevaluated node, so no inexact constant appears. The other three operations
    // do the same.
    if (a->kind == Sym::Kind::Number && b->kind == Sym::Kind::Number)
        if (const auto r = plus(a->value, b->value)) return number(*r);
    if (isNumber(a, 0)) return b;
    if (isNumber(b, 0)) return a;
    // Adding -3 becomes subtracting 3, and subtract() turns a negative constant back into an
    // addition. The two cannot call each other endlessly, since the constant passed on is
    // positive.
    if (isNegativeNumber(b)) return subtract(a, number(Rational{-b->value.n, b->value.d}));
    return canonical(node(Sym::Kind::Add, a, b));
}
SymPtr subtract(const SymPtr& a, const SymPtr& b) {
    if (a->kind == Sym::Kind::Number && b->kind == Sym::Kind::Number)
        if (const auto r = minus(a->value, b->value)) return number(*r);
    if (isNumber(b, 0)) return a;
    if (same(a, b)) return number(0);
    if (isNegativeNumber(b)) return add(a, number(Rational{-b->value.n, b->value.d}));
    return canonical(node(Sym::Kind::Subtract, a, b));
}
SymPtr multiply(const SymPtr& a, const SymPtr& b) {
    if (a->kind == Sym::Kind::Number && b->kind == Sym::Kind::Number)
        if (const auto r = times(a->value, b->value)) return number(*r);
    if (isNumber(a, 0) || isNumber(b, 0)) return number(0);
    if (isNumber(a, 1)) return b;
    if (isNumber(b, 1)) return a;
    if (isNumber(a, -1)) return subtract(number(0), b);
    if (isNumber(b, -1)) return subtract(number(0), a);
    // Constants go to the left so that X*3 and 3*X become the same tree, which lets same() match
    // them.
    if (b->kind == Sym::Kind::Number) return canonical(node(Sym::Kind::Multiply, b, a)); // 3*X
    return canonical(node(Sym::Kind::Multiply, a, b));
}
// Division by the constant 0 is not folded: 0/0 passes the tests for a zero dividend and for equal
// sides, because both exclude it, and remains a Divide node. realValue() reports such a divisor
// separately.
SymPtr divide(const SymPtr& a, const SymPtr& b) {
    if (a->kind == Sym::Kind::Number && b->kind == Sym::Kind::Number && !isNumber(b, 0))
        if (const auto r = over(a->value, b->value)) return number(*r);
    if (isNumber(b, 1)) return a;
    if (isNumber(b, -1)) return subtract(number(0), a);
    if (isNumber(a, 0) && !isNumber(b, 0)) return number(0);
    if (same(a, b) && b->kind != Sym::Kind::Number) return number(1);
    return canonical(node(Sym::Kind::Divide, a, b));
}

// A small expression that is a*X + b in reals, written so (X + X - X is X).
SymPtr canonical(const SymPtr& s) {
    // This runs for nearly every node built and linear() walks the whole tree, so larger trees are
    // left as they are.
    if (s->size > 60) return s;
    const auto l = linear(s);
    if (!l) return s;
    const auto [a, b] = *l;
    SymPtr x = variableX();
    if (a.n == 0) return number(b);
    SymPtr ax = a == Rational{1, 1}    ? x
                : a == Rational{-1, 1} ? node(Sym::Kind::Subtract, number(0), x)
                                       : node(Sym::Kind::Multiply, number(a), x);
    if (b.n == 0) return ax;
    SymPtr result = b.n > 0 ? node(Sym::Kind::Add, ax, number(b))
                            : node(Sym::Kind::Subtract, ax, number(Rational{-b.n, b.d}));
    // The linear form replaces the original only if it is no larger. 2*(X + 1) has 5 nodes and so
    // has 2*X + 2, so it is replaced; 3 - X has 3 nodes while -X + 3 would have 5, so it stays.
    return result->size <= s->size ? result : s;
}

// The value of the expression at X = x, when every operation is defined.
std::optional<Rational> valueAt(const SymPtr& s, Rational x) {
    switch (s->kind) {
    case Sym::Kind::Number:
        return s->value;
    case Sym::Kind::X:
        return x;
    default:
        break;
    }
    // The second operand is evaluated only if the first gave a value, so testing b covers a
    // failure on either side. The recursion has no size limit of its own; the caller checks the
    // size first.
    const auto a = valueAt(s->a, x);
    const auto b = a ? valueAt(s->b, x) : std::nullopt;
    if (!b) return std::nullopt;
    switch (s->kind) {
    case Sym::Kind::Add:
        return plus(*a, *b);
    case Sym::Kind::Subtract:
        return minus(*a, *b);
    case Sym::Kind::Multiply:
        return times(*a, *b);
    default:
        break;
    }
    return over(*a, *b); // nothing for a division by zero
}

// The expression as a*X + b, when it is one.
std::optional<std::pair<Rational, Rational>> linear(const SymPtr& s) {
    if (s->size > LARGEST_WORKED_ON) return std::nullopt;
    switch (s->kind) {
    case Sym::Kind::Number:
        return std::pair{Rational{0, 1}, s->value};
    case Sym::Kind::X:
        return std::pair{Rational{1, 1}, Rational{0, 1}};
    case Sym::Kind::Add:
    case Sym::Kind::Subtract: {
        const auto l = linear(s->a);
        const auto r = l ? linear(s->b) : std::nullopt;
        if (!r) return std::nullopt;
        const bool add = s->kind == Sym::Kind::Add;
        const auto a = add ? plus(l->first, r->first) : minus(l->first, r->first);
        const auto b = add ? plus(l->second, r->second) : minus(l->second, r->second);
        if (!a || !b) return std::nullopt;
        return std::pair{*a, *b};
    }
    case Sym::Kind::Multiply:
    case Sym::Kind::Divide: {
        const auto l = linear(s->a);
        const auto r = l ? linear(s->b) : std::nullopt;
        if (!r) return std::nullopt;
        if (s->kind == Sym::Kind::Divide) {
            // Only a divisor that is a nonzero constant keeps the result linear. X/X is refused
            // here, even though it equals 1 wherever it is defined.
            if (r->first.n != 0 || r->second.n == 0) return std::nullopt;
            const auto a = over(l->first, r->second);
            const auto b = over(l->second, r->second);
            if (!a || !b) return std::nullopt;
            return std::pair{*a, *b};
        }
        // A product is linear when at least one side is constant; that side becomes k and scales
        // both coefficients of the other. For (2*X + 1)*3 the pairs are (2, 1) and (0, 3), so k is
        // 3 and the result (6, 3).
        const bool leftConstant = l->first.n == 0;
        if (!leftConstant && r->first.n != 0) return std::nullopt;
        const Rational k = leftConstant ? l->second : r->second;
        const auto& v = leftConstant ? *r : *l;
        const auto a = times(v.first, k);
        const auto b = times(v.second, k);
        if (!a || !b) return std::nullopt;
        return std::pair{*a, *b};
    }
    }
    return std::nullopt;
}

// Comparisons: the program's four and the negations of > and <.
enum class Op : std::uint8_t { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

// The condition of the path that does not jump. Together an op and its negation cover every X
// exactly once, which is what lets the printed formula end with "otherwise".
Op negation(Op op) {
    switch (op) {
    case Op::Equal:
        return Op::NotEqual;
    case Op::NotEqual:
        return Op::Equal;
    case Op::Less:
        return Op::GreaterEqual;
    case Op::Greater:
        return Op::LessEqual;
    case Op::LessEqual:
        return Op::Greater;
    case Op::GreaterEqual:
        break;
    }
    return Op::Less;
}
// Also used when an inequality is divided by a negative number, which turns it the same way. Equal
// and NotEqual are symmetric and come back unchanged.
Op mirrored(Op op) { // a op b is b mirrored(op) a
    switch (op) {
    case Op::Less:
        return Op::Greater;
    case Op::Greater:
        return Op::Less;
    case Op::LessEqual:
        return Op::GreaterEqual;
    case Op::GreaterEqual:
        return Op::LessEqual;
    default:
        return op;
    }
}
bool holds(int sign, Op op) { // sign of a - b
    switch (op) {
    case Op::Equal:
        return sign == 0;
    case Op::NotEqual:
        return sign != 0;
    case Op::Less:
        return sign < 0;
    case Op::Greater:
        return sign > 0;
    case Op::LessEqual:
        return sign <= 0;
    case Op::GreaterEqual:
        break;
    }
    return sign >= 0;
}

// A condition that is not a bound on X: left op right.
struct Condition {
    SymPtr left, right;
    Op op;
};

// What a path's conditions say of X: the bounds, a value, values excluded.
struct Range {
    // An absent bound means X is unlimited on that side. The strict flags say whether the bound
    // itself is left out, and have meaning only while the bound is present.
    std::optional<Rational> low, high;
    bool lowStrict = false, highStrict = false;
    // Once set, this alone answers decide() and is what Writer::conditions() prints for X; the
    // bounds and exclusions are then not consulted.
    std::optional<Rational> value;
    std::vector<Rational> excluded;
    std::vector<Condition> others; // conditions that are no bound on X, in order met
};

// Unknown is the answer that makes followPaths split a path; Yes and No let it go on along one
// side.
enum class Truth { Yes, No, Unknown };

// Whether X op c holds on every X of the range, on none, or on some.
Truth decide(const Range& range, Op op, Rational c) {
    if (range.value) return holds(compare(*range.value, c), op) ? Truth::Yes : Truth::No;
    // Each side holds the sign of the bound minus c, with 2 away from zero standing for no bound
    // so that it fails the tests below. With X >= 3 known and c = 3, lowSide is 0 and the bound is
    // not strict: X >= 3 is Yes, X < 3 is No, and X > 3 is Unknown because X may be 3 itself.
    const int lowSide = range.low ? compare(*range.low, c) : -2;                 // -2: no bound
    const int highSide = range.high ? compare(*range.high, c) : 2;               // 2: no bound
    const bool allAbove = lowSide == 1 || (lowSide == 0 && range.lowStrict);     // X > c
    const bool allAtOrAbove = lowSide >= 0 && lowSide != 2;                      // X >= c
    const bool allBelow = highSide == -1 || (highSide == 0 && range.highStrict); // X < c
    const bool allAtOrBelow = highSide <= 0 && highSide != -2;                   // X <= c
    const bool excluded =
        std::find(range.excluded.begin(), range.excluded.end(), c) != range.excluded.end();
    switch (op) {
    case Op::Greater:
        return allAbove ? Truth::Yes : allAtOrBelow ? Truth::No : Truth::Unknown;
    case Op::GreaterEqual:
        return allAtOrAbove ? Truth::Yes : allBelow ? Truth::No : Truth::Unknown;
    case Op::Less:
        return allBelow ? Truth::Yes : allAtOrAbove ? Truth::No : Truth::Unknown;
    case Op::LessEqual:
        return allAtOrBelow ? Truth::Yes : allAbove ? Truth::No : Truth::Unknown;
    case Op::Equal:
        // Equal is never answered Yes here, nor NotEqual No: both would need X to be a single
        // number, and that case was settled above through range.value.
        return allAbove || allBelow || excluded ? Truth::No : Truth::Unknown;
    case Op::NotEqual:
        break;
    }
    return allAbove || allBelow || excluded ? Truth::Yes : Truth::Unknown;
}

// Narrows the range by a condition and keeps the tighter bound. At an equal bound strictness is
// kept: X >= 2 after X > 2 leaves the bound strict, while X > 2 after X >= 2 makes it strict. A
// looser condition changes nothing.
void restrict(Range& range, Op op, Rational c) {
    switch (op) {
    case Op::Equal:
        range.value = c;
        return;
    case Op::NotEqual:
        range.excluded.push_back(c);
        return;
    case Op::Greater:
    case Op::GreaterEqual:
        if (!range.low || compare(c, *range.low) >= 0) {
            const bool strict =
                op == Op::Greater || (range.low && *range.low == c && range.lowStrict);
            range.low = c;
            range.lowStrict = strict;
        }
        return;
    case Op::Less:
    case Op::LessEqual:
        break;
    }
    if (!range.high || compare(c, *range.high) <= 0) {
        const bool strict = op == Op::Less || (range.high && *range.high == c && range.highStrict);
        range.high = c;
        range.highStrict = strict;
    }
}

// Bounds that meet, X >= c and X <= c, are the value c.
void restrictTo(Range& range, Op op, Rational c) {
    restrict(range, op, c);
    if (range.low && range.high && *range.low == *range.high && !range.lowStrict &&
        !range.highStrict)
        range.value = range.low;
}

// Reads an instruction's compiled expression in real numbers: its text's
// numbers as the decimals they are written as. Nothing when a group is not
// operands and operators in turn, or uses "^".
struct RealValue {
    // The value in terms of the program's X, after simplification.
    SymPtr value;
    bool dividesByZero = false; // a divisor that is 0 in reals whatever X is
};

// Digits before and after the point build one integer, and each digit after the point multiplies
// the denominator by ten: "2.50" gives 250/100, reduced to 5/2. So 0.1 is exactly 1/10 and not the
// nearest float. A sign, an exponent or a second point gives nothing.
std::optional<Rational> decimal(const char* text) {
    std::int64_t n = 0;
    std::int64_t d = 1;
    bool point = false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '.') {
            if (point) return std::nullopt;
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9') return std::nullopt;
        n = n * 10 + (*p - '0');
        if (point) d *= 10;
    }
    return rational(n, d);
}

// Groups are evaluated in order, and a group may refer to earlier ones by letter; the last group's
// value is the expression's. The parameter x is the tree held by the instruction's input variable,
// which need not be the program's X.
std::optional<RealValue> realValue(const CompiledExpression& compiled, const SymPtr& x) {
    if (compiled.capacityExceeded) return std::nullopt;
    RealValue result;
    std::vector<SymPtr> groups(static_cast<std::size_t>(compiled.lastGroup) + 1);
    for (int g = 0; g <= compiled.lastGroup; ++g) {
        // The steps of all groups lie in one array while operands are stored per group, so a
        // group's steps start where the previous group ended. With group ends 3 and 5, group 1 has
        // steps 3 and 4 and its operands are numbered 0 and 1.
        const int first = g == 0 ? 0 : compiled.groupEnd[g - 1];
        const int count = compiled.groupEnd[g] - first;
        for (int i = 0; i + 1 < count; ++i)
            if (std::strchr("+-*/", compiled.operators[g][i]) == nullptr) return std::nullopt;
        if (compiled.operators[g][count - 1] != 'F') return std::nullopt;
        // Three running parts: the sum of finished terms, the product of finished factors in the
        // current term, and the factor still being divided. In 8/2*X + 1 the quotient becomes 4,
        // then product is 4 and quotient X, then sum is 4*X and quotient 1, and the last
        // finishTerm() gives 4*X + 1.
        SymPtr sum, product, quotient;
        Join pending = Join::First;
        auto finishTerm = [&] {
            const SymPtr term = product ? multiply(product, quotient) : quotient;
            sum = pending == Join::First ? term
                  : pending == Join::Add ? add(sum, term)
                                         : subtract(sum, term);
            product = nullptr;
        };
        for (int i = 0; i < count; ++i) {
            const char* operand = compiled.operands[g][i];
            const CompiledExpression::Step& step = compiled.steps[first + i];
            SymPtr value;
            if (operand[0] == 'x') {
                value = x;
            } else if (operand[0] == 'y') {
                value = number(0);
            } else if (operand[0] >= 'A' && operand[0] - 'A' < g && operand[1] == '\0') {
                value = groups[static_cast<std::size_t>(operand[0] - 'A')];
            } else if (const auto d = decimal(operand)) {
                value = number(*d);
            } else {
                return std::nullopt;
            }
            switch (step.join) {
            case Join::First:
                quotient = value;
                break;
            case Join::Divide:
                // Noted separately because simplification can hide the division: 0*(1/0) folds to
                // 0, yet the flag remains. The divisor counts as zero when its simplified tree is
                // the number 0, as for 1/(X - X); one that is zero only at some X is not flagged.
                if (isNumber(value, 0)) result.dividesByZero = true;
                quotient = divide(quotient, value);
                break;
            case Join::Multiply:
                product = product ? multiply(product, quotient) : quotient;
                quotient = value;
                break;
            case Join::Add:
            case Join::Subtract:
                // The term is closed before pending changes, since pending still holds the sign
                // that stood in front of that term.
                finishTerm();
                pending = step.join;
                quotient = value;
                break;
            case Join::Drop:
                return std::nullopt;
            }
        }
        finishTerm();
        groups[static_cast<std::size_t>(g)] = sum;
    }
    result.value = groups.back();
    return result;
}

// One path: where it ended and what held on the way.
struct Piece {
    enum class End : std::uint8_t { Value, StepLimit, DivisionByZero } end = End::Value;
    // Null unless end is Value.
    SymPtr y;
    Range range;
    int steps = 0;
};

struct State {
    std::array<SymPtr, 4> variables;
    int current = 1;
    // Instructions executed on this path, compared with the program's own limit; a split copies it
    // to both sides.
    int steps = 0;
    Range range;
};

// Follows paths depth first with an explicit stack. Each pass of the outer loop takes one state
// and runs it until it ends in exactly one piece, so a successful result has at least one piece.
// The side that jumps is followed at once and the side that falls through waits on the stack,
// which fixes the order of the pieces.
Result<std::vector<Piece>> followPaths(Program& program) {
    std::vector<Piece> pieces;
    std::vector<State> stack;
    State start;
    start.variables = {number(0), variableX(), number(0), number(0)};
    stack.push_back(start);
    long followed = 0;
    while (!stack.empty()) {
        State state = std::move(stack.back());
        stack.pop_back();
        for (;;) {
            // Tested before the step limit, so a path that leaves the program after exactly
            // stepLimit instructions still has a value. The limit ends it only if another
            // instruction would follow.
            if (state.current < 1 || state.current > program.count) {
                pieces.push_back({Piece::End::Value, state.variables[2], state.range, state.steps});
                break;
            }
            if (state.steps >= program.stepLimit) {
                pieces.push_back({Piece::End::StepLimit, nullptr, state.range, state.steps});
                break;
            }
            if (++followed > MOST_STEPS)
                return Failure::usage("the program's paths take more than " +
                                      std::to_string(MOST_STEPS) +
                                      " instructions to follow; no formula");
            ++state.steps;
            const Instruction& instruction = program.instructions[state.current];
            const auto value = realValue(program.compiled[state.current],
                                         state.variables[variableIndex(instruction.inputVariable)]);
            if (!value)
                return Failure::usage("instruction " + std::to_string(state.current) +
                                      ": an expression this formula cannot read");
            if (value->dividesByZero) {
                pieces.push_back({Piece::End::DivisionByZero, nullptr, state.range, state.steps});
                break;
            }
            // A reference into the local state, which was moved off the stack, so the push further
            // down does not invalidate it.
            SymPtr& variable = state.variables[variableIndex(instruction.variable)];
            if (instruction.kind == 'S') {
                variable = value->value;
                ++state.current;
                continue;
            }
            Op op = Op::Equal;
            switch (instruction.comparison) {
            case '=':
                op = Op::Equal;
                break;
            case '!':
                op = Op::NotEqual;
                break;
            case '<':
                op = Op::Less;
                break;
            case '>':
                op = Op::Greater;
                break;
            default: // never taken, as in the interpreter
                ++state.current;
                continue;
            }
            // Comparing the sides is turned into comparing their difference with 0. Simplification
            // can cancel what they share, so a jump on two nonlinear sides may still be decided or
            // become a bound on X.
            const SymPtr difference = subtract(variable, value->value);
            Truth truth = Truth::Unknown;
            std::optional<Rational> bound;
            Op boundOp = op;
            // With X known to be one number the difference can be evaluated even when it is not
            // linear. If that fails, because of a division by zero or a result that does not fit,
            // the tests below are tried instead.
            const auto fixed = state.range.value && difference->size < LARGEST_WORKED_ON
                                   ? valueAt(difference, *state.range.value)
                                   : std::nullopt;
            if (difference->kind == Sym::Kind::Number || fixed) {
                const Rational d = fixed ? *fixed : difference->value;
                truth = holds(compare(d, Rational{0, 1}), op) ? Truth::Yes : Truth::No;
            } else if (const auto l = linear(difference); l && l->first.n != 0) {
                // a*X + b op 0: X op -b/a, the comparison turned when a < 0.
                bound = over(Rational{-l->second.n, l->second.d}, l->first);
                if (l->first.n < 0) boundOp = mirrored(op);
                if (bound) truth = decide(state.range, boundOp, *bound);
            }
            // A condition met before on this path, or its negation.
            for (const Condition& c : state.range.others)
                if (truth == Truth::Unknown && same(c.left, variable) &&
                    same(c.right, value->value))
                    truth = c.op == op ? Truth::Yes : c.op == negation(op) ? Truth::No : truth;
            const int taken = instruction.jumpTarget;
            if (truth != Truth::Unknown) {
                state.current = truth == Truth::Yes ? taken : state.current + 1;
                if (state.current == 0) state.current = -1; // a jump to 0 ends the run
                continue;
            }
            // The count covers waiting and finished paths but not the one being followed. A split
            // at 255 is therefore still allowed and leads to 257 paths, which the check after the
            // inner loop then refuses.
            if (stack.size() + pieces.size() >= MOST_PATHS)
                return Failure::usage("the program has more than " + std::to_string(MOST_PATHS) +
                                      " paths in real numbers; no formula");
            // The copy has to be taken before the range is narrowed, since the two sides receive
            // opposite conditions. It already includes the current instruction in its step count.
            State passed = state;
            if (bound) {
                restrictTo(state.range, boundOp, *bound);
                restrictTo(passed.range, negation(boundOp), *bound);
            } else {
                state.range.others.push_back({variable, value->value, op});
                passed.range.others.push_back({variable, value->value, negation(op)});
            }
            passed.current = state.current + 1;
            stack.push_back(std::move(passed));
            state.current = taken == 0 ? -1 : taken;
        }
        if (pieces.size() > MOST_PATHS)
            return Failure::usage("the program has more than " + std::to_string(MOST_PATHS) +
                                  " paths in real numbers; no formula");
    }
    return pieces;
}

// Writing expressions and conditions in each style.
struct Writer {
    FormulaStyle style;

    // The LaTeX sign stands in front of the fraction and not in its numerator, while the other
    // styles write -1/2 as it is.
    std::string numberText(Rational q) const {
        if (q.d == 1) return std::to_string(q.n);
        if (style == FormulaStyle::Latex)
            return std::string(q.n < 0 ? "-" : "") + "\\frac{" +
                   std::to_string(q.n < 0 ? -q.n : q.n) + "}{" + std::to_string(q.d) + "}";
        return std::to_string(q.n) + "/" + std::to_string(q.d);
    }

    // Binding: 1 sums, 2 products, 3 atoms.
    static int binding(const Sym& s, FormulaStyle style) {
        switch (s.kind) {
        case Sym::Kind::Number:
            if (s.value.n < 0) return 1;
            return s.value.d == 1 || style == FormulaStyle::Latex ? 3 : 2;
        case Sym::Kind::X:
            return 3;
        case Sym::Kind::Add:
        case Sym::Kind::Subtract:
            return 1;
        case Sym::Kind::Multiply:
            return 2;
        case Sym::Kind::Divide:
            return style == FormulaStyle::Latex ? 3 : 2;
        }
        return 3;
    }

    // `least`: the binding the place needs; a weaker one is parenthesised.
    std::string text(const SymPtr& s, int least) const {
        const int own = binding(*s, style);
        std::string t;
        const bool latex = style == FormulaStyle::Latex;
        switch (s->kind) {
        case Sym::Kind::Number:
            t = numberText(s->value);
            break;
        case Sym::Kind::X:
            t = "X";
            break;
        case Sym::Kind::Add:
            t = text(s->a, 1) + " + " + text(s->b, 1);
            break;
        case Sym::Kind::Subtract:
            // A subtraction from 0 is how a negation is stored, and it is printed with a leading
            // minus. The right side must bind like a product, because a - (b + c) would otherwise
            // lose its parentheses and change value; the right sides of * and / need an atom for
            // the same reason.
            t = isNumber(s->a, 0) ? "-" + text(s->b, 2) : text(s->a, 1) + " - " + text(s->b, 2);
            break;
        case Sym::Kind::Multiply:
            t = text(s->a, 2) + (latex ? " \\cdot " : "*") + text(s->b, 3);
            break;
        case Sym::Kind::Divide:
            t = latex ? "\\frac{" + text(s->a, 0) + "}{" + text(s->b, 0) + "}"
                      : text(s->a, 2) + "/" + text(s->b, 3);
            break;
        }
        if (own >= least) return t;
        return latex ? "\\left(" + t + "\\right)" : "(" + t + ")";
    }

    std::string opText(Op op) const {
        const bool latex = style == FormulaStyle::Latex;
        switch (op) {
        case Op::Equal:
            return " = ";
        case Op::NotEqual:
            return latex ? " \\neq " : " != ";
        case Op::Less:
            return " < ";
        case Op::Greater:
            return " > ";
        case Op::LessEqual:
            return latex ? " \\leq " : " <= ";
        case Op::GreaterEqual:
            break;
        }
        return latex ? " \\geq " : " >= ";
    }

    std::string condition(const SymPtr& left, Op op, const SymPtr& right) const {
        // The string is read as a Python expression, where = is not a comparison and == tests
        // whether two SymPy objects are structurally equal. Eq and Ne build the mathematical
        // relations.
        if (style == FormulaStyle::Sympy) {
            if (op == Op::Equal) return "Eq(" + text(left, 0) + ", " + text(right, 0) + ")";
            if (op == Op::NotEqual) return "Ne(" + text(left, 0) + ", " + text(right, 0) + ")";
        }
        return text(left, 1) + opText(op) + text(right, 1);
    }

    // The conditions of a piece, or none for every X.
    std::vector<std::string> conditions(const Range& range) const {
        std::vector<std::string> all;
        const SymPtr x = variableX();
        if (range.value) {
            all.push_back(condition(x, Op::Equal, number(*range.value)));
        } else {
            if (range.low)
                all.push_back(condition(x, range.lowStrict ? Op::Greater : Op::GreaterEqual,
                                        number(*range.low)));
            if (range.high)
                all.push_back(
                    condition(x, range.highStrict ? Op::Less : Op::LessEqual, number(*range.high)));
            // An exclusion that the bounds already imply is not printed: with X > 0, the condition
            // X != -2 is dropped and X != 5 stays. The range passed to decide() leaves out the
            // exclusions, since with them the answer would be Yes for each one and none would be
            // printed.
            for (const Rational& c : range.excluded)
                if (decide(
                        Range{range.low, range.high, range.lowStrict, range.highStrict, {}, {}, {}},
                        Op::NotEqual, c) == Truth::Unknown)
                    all.push_back(condition(x, Op::NotEqual, number(c)));
        }
        for (const Condition& c : range.others)
            all.push_back(condition(c.left, c.op, c.right));
        return all;
    }
};

const char* endText(Piece::End end) {
    return end == Piece::End::StepLimit ? "the step limit" : "a division by zero";
}

// Each line begins with the comment sign, so the output remains valid in its format. readingOf()
// also finds the end of the header by that sign.
std::string header(const PickedProgram& picked, const char* comment) {
    const std::string c = comment;
    std::string text;
    const char* const lines[] = {
        "The program read in real numbers: Y as a function of X, with W, Y and Z",
        "starting at 0 and every expression exact, its numbers the decimals written.",
        "The float32 program can differ from it: each of its quotients and products is",
        "rounded to float and each group's sum once, so its values can differ from",
        "these, and a comparison of them can go the other way where its two sides are",
        "close or equal in reals only. It also ends with the penalty 9999999 where a",
        "divisor is zero (or rounds to zero), where a value is not strictly between",
        "-9999999 and 9999999, or at the step limit; the formula shows a penalty only",
        "where a path meets the step limit or divides by a constant zero. A condition",
        "can divide by zero at an X that an earlier condition of its path excludes.",
    };
    text += c + " Y of " + printableText(picked.origin) + "; step limit " +
            std::to_string(picked.stepLimit) + ".\n";
    for (const char* line : lines)
        text += c + " " + line + "\n";
    return text;
}

std::string joinedConditions(const std::vector<std::string>& conditions, const char* with) {
    std::string text;
    for (const std::string& c : conditions)
        text += (text.empty() ? "" : with) + c;
    return text;
}

} // namespace

// Follows the paths first, then refuses an oversized result twice: by a count of nodes before any
// text is built, and by the real length at the end. A failure from followPaths is passed on
// unchanged.
Result<std::string> programFormula(const PickedProgram& picked, FormulaStyle style) {
    const std::unique_ptr<Program> program = compiledProgram(picked.instructions, picked.stepLimit);
    Result<std::vector<Piece>> followed = followPaths(*program);
    if (!followed) return followed.failure();
    const std::vector<Piece>& pieces = *followed;
    // Written out, a tree takes a few characters per node: the formula is not
    // written when its trees are too large.
    double nodes = 0;
    for (const Piece& piece : pieces) {
        if (piece.y) nodes += piece.y->size;
        for (const Condition& c : piece.range.others)
            nodes += c.left->size + c.right->size;
    }
    // At 8 characters a node the limit is 25000 nodes. The test must come before writing, since a
    // tree with shared parts could need far more text than memory allows; the final length test
    // catches what this estimate lets through.
    if (nodes > static_cast<double>(MOST_CHARACTERS) / 8)
        return Failure::usage("the formula would take more than " +
                              std::to_string(MOST_CHARACTERS) + " characters");
    const Writer w{style};
    std::string text;
    // A piece that ends in a penalty has no tree to print. SymPy gets nan, which it can parse, and
    // the other styles name the reason.
    auto value = [&](const Piece& piece) {
        if (piece.end == Piece::End::Value) return w.text(piece.y, 0);
        if (style == FormulaStyle::Sympy) return std::string("nan");
        if (style == FormulaStyle::Latex)
            return std::string("\\text{penalty (") + endText(piece.end) + ")}";
        return std::string("penalty (") + endText(piece.end) + ")";
    };
    switch (style) {
    case FormulaStyle::Text: {
        text = header(picked, "#");
        // A single piece means that no jump split the path, so it has no conditions to print.
        if (pieces.size() == 1) {
            text += "Y = " + value(pieces[0]) + "\n";
            break;
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::vector<std::string> c = w.conditions(pieces[i].range);
            text += "Y = " + value(pieces[i]) + "    " +
                    (i + 1 == pieces.size() ? std::string("otherwise")
                                            : "if " + joinedConditions(c, " and ")) +
                    "\n";
        }
        break;
    }
    case FormulaStyle::Latex: {
        text = header(picked, "%");
        if (pieces.size() == 1) {
            text += "Y = " + value(pieces[0]) + "\n";
            break;
        }
        text += "Y = \\begin{cases}\n";
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::vector<std::string> c = w.conditions(pieces[i].range);
            text += "  " + value(pieces[i]) + " & " +
                    (i + 1 == pieces.size() ? std::string("\\text{otherwise}")
                                            : joinedConditions(c, " \\wedge ")) +
                    (i + 1 == pieces.size() ? "\n" : " \\\\\n");
        }
        text += "\\end{cases}\n";
        break;
    }
    case FormulaStyle::Sympy: {
        text = header(picked, "#");
        text += "# Load it with exec() or as a module: X is the symbol, Y the formula.\n";
        if (pieces.size() > 1)
            text += "# Its pieces are kept as written (evaluate=False): SymPy's merging of\n"
                    "# many pieces takes long; sympy.simplify or piecewise_fold merges them.\n";
        text += "from sympy import Piecewise, Symbol, sympify\n\n";
        text += "X = Symbol(\"X\", real=True)\n";
        std::string y;
        if (pieces.size() == 1) {
            y = value(pieces[0]);
        } else {
            y = "[";
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const std::vector<std::string> c = w.conditions(pieces[i].range);
                // With several pieces each has at least one condition, as every split adds one to
                // both sides. A lone condition is written as it is, and several are combined with
                // And.
                std::string condition = i + 1 == pieces.size() ? "True"
                                        : c.size() == 1        ? c[0]
                                                        : "And(" + joinedConditions(c, ", ") + ")";
                y += std::string(i == 0 ? "" : ", ") + "(" + value(pieces[i]) + ", " + condition +
                     ")";
            }
            y += "]";
        }
        // The formula is passed to sympify as a string so that 1/2 becomes an exact rational;
        // written directly as Python it would be the float 0.5. The locals entry ties the X in the
        // string to the real symbol defined above, not to a new one without that assumption.
        text += pieces.size() == 1
                    ? "Y = sympify(\"" + y + "\", locals={\"X\": X})\n"
                    : "Y = Piecewise(*sympify(\"" + y + "\", locals={\"X\": X}), evaluate=False)\n";
        break;
    }
    }
    if (text.size() > MOST_CHARACTERS)
        return Failure::usage("the formula would take more than " +
                              std::to_string(MOST_CHARACTERS) + " characters");
    return text;
}

// Gives the listing and the formula of the simplified program, not of the instructions passed in.
// The inputs of the series go to the simplifier along with the step limit. If there is no formula,
// the failure message takes its place, so the caller receives text either way.
ProgramReading readingOf(const std::vector<Instruction>& instructions, int stepLimit,
                         const std::string& inputSeries, const std::string& outputSeries) {
    const Simplification simplified =
        simplifyProgram(instructions, stepLimit, seriesValues(inputSeries, outputSeries).inputs);
    ProgramReading reading;
    reading.simplified = listingOf(simplified.instructions);
    PickedProgram picked;
    picked.instructions = simplified.instructions;
    picked.stepLimit = stepLimit;
    const Result<std::string> formula = programFormula(picked, FormulaStyle::Text);
    if (!formula) {
        reading.formula = formula.failure().message + "\n";
        return reading;
    }
    // The lines after the header comment.
    std::size_t line = 0;
    // Skips whole lines while they start with #. The first formula line starts with "Y = ", so the
    // loop stops there; if no newline followed, the position would move to the end and the formula
    // would be empty.
    while (line < formula->size() && (*formula)[line] == '#') {
        const std::size_t end = formula->find('\n', line);
        line = end == std::string::npos ? formula->size() : end + 1;
    }
    reading.formula = formula->substr(line);
    return reading;
}

} // namespace tolvane
