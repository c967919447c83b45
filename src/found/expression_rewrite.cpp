#include "found/expression_rewrite.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "expression/compiled_expression.hpp"
#include "model/instruction.hpp"

// How the interpreter computes a group (a parenthesised sub-expression, or the
// outer level): each factor is a quotient chain a/b/c, every division rounded
// to float, left to right; each term is a product chain of factors, every
// product rounded to float, left to right; the terms are added and subtracted
// in double, left to right, and the sum is rounded to float once. Every group
// is computed, whether its value is used or not, so each of its divisions by
// zero fails the expression. The rules below keep every one of those roundings
// and every division that can fail; each says why it is exact.
//
// Zeros carry a sign that only other zeros' signs can show: no comparison, no
// zero test of a divisor and no range check tells -0 from +0, and a nonzero
// value never becomes a zero of another sign. So the sign of a zero decides
// nothing but the sign of later zeros, down to the final Y, whose bits count.
// A rule that could turn -0 into +0 (or back) is made only where that zero
// cannot arise: in double, a + b is -0 only when both are -0, and a - b only
// when a is -0 and b is +0.

namespace tolvane {

namespace {

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Operand {
    enum class Kind : std::uint8_t { Constant, X, Group } kind = Kind::Constant;
    float value = 0.0f; // Constant
    NodePtr group;      // Group
};
struct Factor {
    Operand dividend;
    std::vector<Operand> divisors;
};
struct Term {
    bool negative = false; // subtracted; never the first term
    std::vector<Factor> factors;
};
struct Node {
    std::vector<Term> terms;
};

// What holds for a value on every evaluation with a finite x.
struct Facts {
    std::optional<float> constant; // this float, bit for bit (and it never fails)
    bool mayFail = false;          // a division by zero can happen in it
    bool finite = false;           // never infinite nor NaN
    bool zero = false;             // always +0 or -0
    bool mayBeNegativeZero = true;
    bool mayBePositiveZero = true;
};

Facts constantFacts(float value) {
    Facts f;
    f.constant = value;
    f.finite = std::isfinite(value);
    f.zero = value == 0.0f;
    f.mayBeNegativeZero = f.zero && std::signbit(value);
    f.mayBePositiveZero = f.zero && !std::signbit(value);
    return f;
}

Facts variableFacts() {
    Facts f;
    f.finite = true; // x is finite on every run
    return f;
}

bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool isConstant(const Operand& operand, float value) {
    return operand.kind == Operand::Kind::Constant && sameBits(operand.value, value);
}

Facts factsOf(const Node& node);

Facts factsOf(const Operand& operand) {
    switch (operand.kind) {
    case Operand::Kind::Constant:
        return constantFacts(operand.value);
    case Operand::Kind::X:
        return variableFacts();
    case Operand::Kind::Group:
        break;
    }
    return factsOf(*operand.group);
}

Facts factsOf(const Factor& factor) {
    Facts q = factsOf(factor.dividend);
    for (const Operand& divisor : factor.divisors) {
        const Facts d = factsOf(divisor);
        const bool mayFail = q.mayFail || d.mayFail || !d.constant || isZeroDivisor(*d.constant);
        if (q.constant && d.constant && !mayFail) {
            q = constantFacts(*q.constant / *d.constant);
            continue;
        }
        Facts next;
        next.mayFail = mayFail;
        // Dividing by a constant of size 1 or more cannot overflow.
        next.finite = q.finite && !mayFail && d.constant && std::fabs(*d.constant) >= 1.0f;
        q = next;
    }
    return q;
}

// A factor that is one operand, not divided: a constant or x (finite).
bool isLoneFinite(const Factor& factor) {
    return factor.divisors.empty() && (factor.dividend.kind == Operand::Kind::X ||
                                       (factor.dividend.kind == Operand::Kind::Constant &&
                                        std::isfinite(factor.dividend.value)));
}

Facts factsOf(const Term& term) {
    std::vector<Facts> factors;
    bool mayFail = false;
    bool allConstant = true;
    for (const Factor& factor : term.factors) {
        factors.push_back(factsOf(factor));
        mayFail = mayFail || factors.back().mayFail;
        allConstant = allConstant && factors.back().constant.has_value();
    }
    if (allConstant && !mayFail) {
        float product = *factors[0].constant;
        for (std::size_t i = 1; i < factors.size(); ++i)
            product = product * *factors[i].constant;
        return constantFacts(product);
    }
    Facts f;
    f.mayFail = mayFail;
    if (factors.size() == 1) return factors[0];
    // A zero as the first or second factor makes the running product a zero
    // while it is still finite (one finite factor before it), and a zero times
    // a finite value is a zero: so, when every factor is a lone constant or x,
    // the term is a zero of some sign.
    bool allLone = std::all_of(term.factors.begin(), term.factors.end(), isLoneFinite);
    for (std::size_t i = 0; i < 2 && i < term.factors.size() && allLone; ++i)
        if (factors[i].zero) f.zero = true;
    f.finite = f.zero;
    return f;
}

Facts factsOf(const Node& node) {
    std::vector<Facts> terms;
    bool mayFail = false;
    bool allConstant = true;
    bool allZero = true;
    for (const Term& term : node.terms) {
        terms.push_back(factsOf(term));
        mayFail = mayFail || terms.back().mayFail;
        allConstant = allConstant && terms.back().constant.has_value();
        allZero = allZero && terms.back().zero;
    }
    if (allConstant && !mayFail) {
        double sum = *terms[0].constant;
        for (std::size_t i = 1; i < terms.size(); ++i)
            sum = node.terms[i].negative ? sum - *terms[i].constant : sum + *terms[i].constant;
        return constantFacts(static_cast<float>(sum));
    }
    if (terms.size() == 1) return terms[0];
    Facts f;
    f.mayFail = mayFail;
    f.zero = allZero; // a sum of zeros is a zero
    f.finite = allZero;
    bool negativeZero = terms[0].mayBeNegativeZero;
    for (std::size_t i = 1; i < terms.size(); ++i)
        negativeZero = negativeZero && (node.terms[i].negative ? terms[i].mayBePositiveZero
                                                               : terms[i].mayBeNegativeZero);
    f.mayBeNegativeZero = negativeZero;
    return f;
}

// The text of a constant that the compiler reads back as the same float: a
// run of digits, at most 9 characters. A listing's expressions hold digits
// only (the listing reader refuses a "."), so a value with a fraction has no
// text and is not folded. Negative values and -0 have none either (a leading
// "-" is a subtraction).
std::optional<std::string> numberText(float value) {
    if (!std::isfinite(value) || std::signbit(value)) return std::nullopt;
    if (std::floor(value) != value || value >= 1e9f) return std::nullopt;
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
    if (!sameBits(static_cast<float>(std::strtod(text, nullptr)), value)) return std::nullopt;
    return std::string(text);
}

std::string textOf(const Node& node);

std::string textOf(const Operand& operand) {
    switch (operand.kind) {
    case Operand::Kind::Constant:
        return numberText(operand.value).value_or("?");
    case Operand::Kind::X:
        return "x";
    case Operand::Kind::Group:
        break;
    }
    std::string text = "(";
    text += textOf(*operand.group);
    text += ')';
    return text;
}

std::string textOf(const Factor& factor) {
    std::string text = textOf(factor.dividend);
    for (const Operand& divisor : factor.divisors) {
        text += '/';
        text += textOf(divisor);
    }
    return text;
}

std::string textOf(const Term& term) {
    std::string text;
    for (const Factor& factor : term.factors) {
        if (!text.empty()) text += '*';
        text += textOf(factor);
    }
    return text;
}

// A group whose text begins with "-" is read as 0 minus what follows, so a
// first term 0 followed by a subtraction is written as the "-" alone.
std::string textOf(const Node& node) {
    std::string text;
    for (std::size_t i = 0; i < node.terms.size(); ++i) {
        const Term& term = node.terms[i];
        if (i == 0 && node.terms.size() > 1 && node.terms[1].negative && term.factors.size() == 1 &&
            term.factors[0].divisors.empty() && isConstant(term.factors[0].dividend, 0.0f))
            continue;
        if (i > 0) text += term.negative ? "-" : "+";
        text += textOf(term);
    }
    return text;
}

Factor loneFactor(Operand operand) {
    return Factor{std::move(operand), {}};
}
Term loneTerm(Operand operand, bool negative = false) {
    return Term{negative, {loneFactor(std::move(operand))}};
}
Operand constantOperand(float value) {
    return Operand{Operand::Kind::Constant, value, nullptr};
}

class Rewriter {
  public:
    std::vector<std::string> rules;

    Operand operand(const Operand& original) {
        if (original.kind != Operand::Kind::Group) return original;
        Node node = group(*original.group);
        const Facts facts = factsOf(node);
        // The value of a group that is the same float on every evaluation and
        // cannot fail is that float, written as a number.
        if (facts.constant && !facts.mayFail) {
            const auto number = numberText(*facts.constant);
            if (number && number->size() <= textOf(node).size() + 2) {
                used(isFolded(node) ? "parentheses dropped" : "constant folded");
                return constantOperand(*facts.constant);
            }
        }
        // A group of one operand has that operand's value: the float, widened
        // to double and rounded back, is itself.
        if (node.terms.size() == 1 && node.terms[0].factors.size() == 1 &&
            node.terms[0].factors[0].divisors.empty()) {
            used("parentheses dropped");
            return node.terms[0].factors[0].dividend;
        }
        return Operand{Operand::Kind::Group, 0.0f, std::make_shared<const Node>(std::move(node))};
    }

    Factor factor(const Factor& original) {
        Factor f{operand(original.dividend), {}};
        for (const Operand& divisor : original.divisors)
            f.divisors.push_back(operand(divisor));
        // (a/b)/c is a/b/c: a group of one quotient chain is that chain's float,
        // and the divisions go on from it in the same order.
        if (const Term* inner = singleTerm(f.dividend);
            inner != nullptr && inner->factors.size() == 1) {
            Factor spliced = inner->factors[0];
            spliced.divisors.insert(spliced.divisors.end(), f.divisors.begin(), f.divisors.end());
            f = std::move(spliced);
            used("parentheses dropped");
        }
        // A chain of constants first: the same divisions in the same order.
        std::size_t constants = 0;
        float value = 0.0f;
        if (f.dividend.kind == Operand::Kind::Constant) {
            value = f.dividend.value;
            while (constants < f.divisors.size() &&
                   f.divisors[constants].kind == Operand::Kind::Constant &&
                   !isZeroDivisor(f.divisors[constants].value)) {
                value = value / f.divisors[constants].value;
                ++constants;
            }
        }
        if (constants > 0) {
            Factor prefix{
                f.dividend,
                {f.divisors.begin(), f.divisors.begin() + static_cast<std::ptrdiff_t>(constants)}};
            const auto number = numberText(value);
            if (number && number->size() <= textOf(prefix).size()) {
                f.dividend = constantOperand(value);
                f.divisors.erase(f.divisors.begin(),
                                 f.divisors.begin() + static_cast<std::ptrdiff_t>(constants));
                used("constant folded");
            }
        }
        // q/1 is q for every float q.
        const auto ones = std::remove_if(f.divisors.begin(), f.divisors.end(),
                                         [](const Operand& d) { return isConstant(d, 1.0f); });
        if (ones != f.divisors.end()) {
            f.divisors.erase(ones, f.divisors.end());
            used("/1 dropped");
        }
        return f;
    }

    Term term(const Term& original) {
        Term t{original.negative, {}};
        for (const Factor& f : original.factors)
            t.factors.push_back(factor(f));
        // (a*b)*c is a*b*c: a group of one term is that product's float, and
        // the products go on from it in the same order. Only as the first factor:
        // c*(a*b) multiplies c by the product, not c*a by b.
        if (!t.factors.empty() && t.factors[0].divisors.empty()) {
            if (const Term* inner = singleTerm(t.factors[0].dividend); inner != nullptr) {
                std::vector<Factor> factors = inner->factors;
                factors.insert(factors.end(), t.factors.begin() + 1, t.factors.end());
                t.factors = std::move(factors);
                used("parentheses dropped");
            }
        }
        // Constant factors first: the same products in the same order.
        std::size_t constants = 0;
        float value = 1.0f;
        while (constants < t.factors.size()) {
            const Facts facts = factsOf(t.factors[constants]);
            if (!facts.constant || facts.mayFail) break;
            value = constants == 0 ? *facts.constant : value * *facts.constant;
            ++constants;
        }
        if (constants > 1) {
            const Term prefix{
                false,
                {t.factors.begin(), t.factors.begin() + static_cast<std::ptrdiff_t>(constants)}};
            const auto number = numberText(value);
            if (number && number->size() <= textOf(prefix).size()) {
                t.factors.erase(t.factors.begin() + 1,
                                t.factors.begin() + static_cast<std::ptrdiff_t>(constants));
                t.factors[0] = loneFactor(constantOperand(value));
                used("constant folded");
            }
        }
        // p*1 is p, and 1*q is q, for every float.
        if (t.factors.size() > 1) {
            std::vector<Factor> kept;
            for (const Factor& f : t.factors)
                if (!(f.divisors.empty() && isConstant(f.dividend, 1.0f))) kept.push_back(f);
            if (kept.empty()) kept.push_back(t.factors[0]);
            if (kept.size() != t.factors.size()) {
                t.factors = std::move(kept);
                used("*1 dropped");
            }
        }
        return t;
    }

    // `signFree`: the group's value is only compared (a jump's expression),
    // where -0 and +0 are the same.
    Node group(const Node& original, bool signFree = false) {
        Node node;
        for (const Term& t : original.terms) {
            Term rewritten = term(t);
            // A term that is a group of one term: that term's float is the
            // group's value (widened to double and rounded back, itself).
            if (const Term* inner =
                    rewritten.factors.size() == 1 && rewritten.factors[0].divisors.empty()
                        ? singleTerm(rewritten.factors[0].dividend)
                        : nullptr;
                inner != nullptr) {
                rewritten.factors = inner->factors;
                used("parentheses dropped");
            }
            node.terms.push_back(std::move(rewritten));
        }
        // The whole group one group in parentheses: its value rounded to float
        // twice is its value rounded once.
        if (node.terms.size() == 1 && node.terms[0].factors.size() == 1 &&
            node.terms[0].factors[0].divisors.empty() &&
            node.terms[0].factors[0].dividend.kind == Operand::Kind::Group) {
            used("parentheses dropped");
            return Node(*node.terms[0].factors[0].dividend.group);
        }
        for (bool changed = true; changed;)
            changed = sameOperandCancels(node) || foldConstantTerms(node) ||
                      dropZeroTerms(node, signFree) || dropLeadingZero(node, signFree);
        // A zero that is only compared is 0.
        if (const Facts facts = factsOf(node);
            signFree && facts.zero && !facts.mayFail && textOf(node) != "0") {
            used("a compared zero is 0");
            return Node{{loneTerm(constantOperand(0.0f))}};
        }
        return node;
    }

  private:
    void used(const char* rule) {
        if (std::find(rules.begin(), rules.end(), rule) == rules.end()) rules.emplace_back(rule);
    }

    static bool isFolded(const Node& node) {
        return node.terms.size() == 1 && node.terms[0].factors.size() == 1 &&
               node.terms[0].factors[0].divisors.empty() &&
               node.terms[0].factors[0].dividend.kind == Operand::Kind::Constant;
    }

    // The one term of a group operand, or null.
    static const Term* singleTerm(const Operand& operand) {
        if (operand.kind != Operand::Kind::Group || operand.group->terms.size() != 1)
            return nullptr;
        return &operand.group->terms[0];
    }

    static bool isLoneX(const Term& term) {
        return term.factors.size() == 1 && term.factors[0].divisors.empty() &&
               term.factors[0].dividend.kind == Operand::Kind::X;
    }

    // x-x at the head of a group: x is finite, so x - x is +0 exactly in
    // double, the value of the constant 0. (Further on, a+x-x need not be a:
    // a+x is rounded in double.)
    bool sameOperandCancels(Node& node) {
        if (node.terms.size() < 2 || !isLoneX(node.terms[0]) || !isLoneX(node.terms[1]) ||
            !node.terms[1].negative)
            return false;
        node.terms.erase(node.terms.begin());
        node.terms[0] = loneTerm(constantOperand(0.0f));
        used("v-v is 0");
        return true;
    }

    // Constant terms at the head of a group: their double sum, when it is a
    // float (and not -0), written as one term gives the same double to go on
    // from; a negative one as 0 minus its size, which is that double too.
    // All the terms constant: the group's float.
    bool foldConstantTerms(Node& node) {
        std::size_t constants = 0;
        double sum = 0.0;
        while (constants < node.terms.size()) {
            const Facts facts = factsOf(node.terms[constants]);
            if (!facts.constant || facts.mayFail) break;
            const double value = *facts.constant;
            sum = constants == 0                   ? value
                  : node.terms[constants].negative ? sum - value
                                                   : sum + value;
            ++constants;
        }
        if (constants == 0 || (constants == 1 && node.terms.size() > 1)) return false;
        double value = sum;
        if (constants == node.terms.size()) {
            value = static_cast<float>(sum);
        } else if (static_cast<double>(static_cast<float>(sum)) != sum) {
            return false;
        }
        if (value == 0.0 && std::signbit(value)) return false;
        const float size = static_cast<float>(std::fabs(value));
        std::vector<Term> head;
        if (value < 0.0) {
            head = {loneTerm(constantOperand(0.0f)), loneTerm(constantOperand(size), true)};
        } else {
            head = {loneTerm(constantOperand(size))};
        }
        if (!numberText(size)) return false;
        Node before{
            {node.terms.begin(), node.terms.begin() + static_cast<std::ptrdiff_t>(constants)}};
        Node after{head};
        if (before.terms.size() == after.terms.size() && textOf(before) == textOf(after))
            return false; // already so
        if (textOf(after).size() > textOf(before).size()) return false;
        node.terms.erase(node.terms.begin(),
                         node.terms.begin() + static_cast<std::ptrdiff_t>(constants));
        node.terms.insert(node.terms.begin(), head.begin(), head.end());
        used("constant folded");
        return true;
    }

    // A zero term after the first, added or subtracted: acc + z and acc - z are
    // acc unless acc is -0 (an added +0 makes it +0, a subtracted -0 too). So
    // it goes where the sum so far cannot be -0, or where z's sign keeps -0.
    bool dropZeroTerms(Node& node, bool signFree) {
        if (node.terms.size() < 2) return false;
        bool negativeZero = !signFree && factsOf(node.terms[0]).mayBeNegativeZero;
        for (std::size_t i = 1; i < node.terms.size(); ++i) {
            const Term& t = node.terms[i];
            const Facts facts = factsOf(t);
            if (facts.zero && !facts.mayFail) {
                const bool keepsNegativeZero =
                    facts.constant &&
                    (t.negative ? !std::signbit(*facts.constant) : std::signbit(*facts.constant));
                if (!negativeZero || keepsNegativeZero) {
                    used(facts.constant ? (t.negative ? "-0 dropped" : "+0 dropped")
                                        : "v*0 is 0 in a sum");
                    node.terms.erase(node.terms.begin() + static_cast<std::ptrdiff_t>(i));
                    return true;
                }
            }
            negativeZero =
                negativeZero && (t.negative ? facts.mayBePositiveZero : facts.mayBeNegativeZero);
        }
        return false;
    }

    // A zero term first: z + t is t for either zero z unless t is -0; z - t is
    // +0 - t (written "-t") unless t is +0.
    bool dropLeadingZero(Node& node, bool signFree) {
        if (node.terms.size() < 2) return false;
        const Facts first = factsOf(node.terms[0]);
        if (!first.zero || first.mayFail) return false;
        const Facts second = factsOf(node.terms[1]);
        if (!node.terms[1].negative) {
            if (second.mayBeNegativeZero && !signFree) return false;
            node.terms.erase(node.terms.begin());
            used(first.constant ? "0+ dropped" : "v*0 is 0 in a sum");
            return true;
        }
        if (first.constant && sameBits(*first.constant, 0.0f)) return false; // written "-t"
        if (second.mayBePositiveZero && !signFree) return false;
        node.terms[0] = loneTerm(constantOperand(0.0f));
        used("v*0 is 0 in a sum");
        return true;
    }
};

// The expression of `compiled` as groups of terms, or nothing when a group's
// text is not operands and operators in turn over digits, ".", x, y and labels.
std::optional<Node> readCompiled(const CompiledExpression& compiled) {
    if (compiled.capacityExceeded) return std::nullopt;
    // lastGroup is never negative (0 to the last group), so its byte is its value.
    const int last = static_cast<unsigned char>(compiled.lastGroup);
    std::vector<NodePtr> nodes(static_cast<std::size_t>(last) + 1);
    std::vector<int> uses(static_cast<std::size_t>(last) + 1, 0);
    for (int g = 0; g <= last; ++g) {
        // The text, checked: operand, then operator and operand, and so on.
        int operands = 0;
        bool wantOperand = true;
        for (const char* p = compiled.groups[g]; *p != '\0';) {
            if (!wantOperand) {
                if (std::strchr("+-*/", *p) == nullptr) return std::nullopt;
                ++p;
            } else if (*p == '@') {
                if (p[1] < 'A' || p[1] - 'A' >= g) return std::nullopt;
                ++uses[static_cast<std::size_t>(p[1] - 'A')];
                p += 2;
            } else if (*p == 'x' || *p == 'y') {
                ++p;
            } else if ((*p >= '0' && *p <= '9') || *p == '.') {
                while ((*p >= '0' && *p <= '9') || *p == '.')
                    ++p;
            } else {
                return std::nullopt;
            }
            operands += wantOperand ? 1 : 0;
            wantOperand = !wantOperand;
        }
        if (wantOperand) return std::nullopt; // empty, or ends with an operator
        const int first = g == 0 ? 0 : compiled.groupEnd[g - 1];
        if (compiled.groupEnd[g] - first != operands) return std::nullopt;
        auto node = std::make_shared<Node>();
        for (int s = first; s < compiled.groupEnd[g]; ++s) {
            const CompiledExpression::Step& step = compiled.steps[s];
            Operand operand;
            switch (step.source) {
            case CompiledExpression::Source::Constant:
                operand = constantOperand(step.constant);
                break;
            case CompiledExpression::Source::X:
                operand.kind = Operand::Kind::X;
                break;
            case CompiledExpression::Source::Y:
                operand = constantOperand(0.0f); // y is 0 in every run
                break;
            case CompiledExpression::Source::Group:
                operand.kind = Operand::Kind::Group;
                operand.group = nodes[step.group];
                break;
            }
            switch (step.join) {
            case Join::First:
            case Join::Add:
            case Join::Subtract:
                node->terms.push_back(loneTerm(operand, step.join == Join::Subtract));
                break;
            case Join::Multiply:
                node->terms.back().factors.push_back(loneFactor(operand));
                break;
            case Join::Divide:
                node->terms.back().factors.back().divisors.push_back(operand);
                break;
            case Join::Drop:
                return std::nullopt;
            }
        }
        nodes[static_cast<std::size_t>(g)] = node;
    }
    for (int g = 0; g < last; ++g)
        if (uses[static_cast<std::size_t>(g)] != 1) return std::nullopt;
    return *nodes[static_cast<std::size_t>(last)];
}

// A check of the rewrite against slips in the rules: both texts evaluated at
// finite values of every kind (zeros of both signs, the smallest and largest
// floats, fractions) must agree bit for bit, failures included.
bool agreesOnSamples(CompiledExpression& before, CompiledExpression& after, bool onlyCompared) {
    static const float SAMPLES[] = {0.0f,        -0.0f,  1.0f,    -1.0f,  2.0f,    -2.0f,
                                    3.0f,        -7.0f,  0.5f,    -0.1f,  13.0f,   50.0f,
                                    -50.0f,      1e-45f, -1e-45f, 1e-30f, -3e-20f, 9999998.0f,
                                    -9999998.0f, 1e20f,  -1e20f,  3e38f,  -3e38f,  1.0f / 3.0f};
    for (const float x : SAMPLES) {
        const float a = before.evaluate(x, 0.0f);
        const bool aFailed = before.error != 0;
        const float b = after.evaluate(x, 0.0f);
        const bool bFailed = after.error != 0;
        if (aFailed != bFailed || (!aFailed && !(onlyCompared ? a == b : sameBits(a, b))))
            return false;
    }
    return true;
}

} // namespace

std::optional<ExpressionRewrite> rewriteExpression(const char* text, bool onlyCompared,
                                                   bool checkSamples) {
    char normal[EXPRESSION_TEXT_SIZE];
    (void)std::snprintf(normal, sizeof normal, "%s", text);
    auto before = std::make_unique<CompiledExpression>();
    (void)before->compile(normal, 0.0f, 0.0f);
    const std::optional<Node> node = readCompiled(*before);
    if (!node) return std::nullopt;
    Rewriter rewriter;
    const Node rewritten = rewriter.group(*node, onlyCompared);
    ExpressionRewrite result{textOf(rewritten), std::move(rewriter.rules)};
    if (result.text == normal || result.text.size() > std::strlen(normal) ||
        result.text.find('?') != std::string::npos)
        return std::nullopt;
    char again[EXPRESSION_TEXT_SIZE];
    (void)std::snprintf(again, sizeof again, "%s", result.text.c_str());
    auto after = std::make_unique<CompiledExpression>();
    (void)after->compile(again, 0.0f, 0.0f);
    if (checkSamples && !agreesOnSamples(*before, *after, onlyCompared)) return std::nullopt;
    if (result.rules.empty()) result.rules.emplace_back("written shorter");
    return result;
}

} // namespace tolvane
