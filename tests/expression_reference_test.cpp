// CompiledExpression::evaluate against the plain reference evaluator, bit for
// bit (result, error flag and every group value), and the straight-line code
// of valueAt likewise (result and failure), on expressions from the expression
// generator and on random short texts, at many arguments.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "expression/compiled_expression.hpp"
#include "generation/expression_generator.hpp"
#include "generation/random_source.hpp"
#include "support/compiled_code.hpp"
#include "support/expression_records.hpp"
#include "support/reference_evaluator.hpp"
#include "support/text_code.hpp"

namespace tolvane {
namespace {

using testing::bitsOf;
using testing::compileText;
using testing::RecordCode;
using testing::ReferenceEvaluator;
using testing::ReferenceResult;
using testing::sameFloat;

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Arguments at which the generated expressions stay finite.
const std::vector<float> ORDINARY = {0.0f,        -0.0f, 1.0f,  -1.0f, 2.0f,   3.0f,   0.1f,  0.5f,
                                     1.0f / 3.0f, 7.0f,  -2.5f, 13.0f, -13.0f, 100.0f, 0.001f};
// Zeros, the smallest and largest floats, infinities and NaN.
const std::vector<float> EXTREME = {0.0f,     -0.0f,      std::numeric_limits<float>::denorm_min(),
                                    -FLT_MIN, FLT_MIN,    1e-20f,
                                    1e20f,    3e38f,      FLT_MAX,
                                    -FLT_MAX, 9999999.0f, 16777217.0f,
                                    Inf,      -Inf,       NaN};

// Collects mismatches, keeping the first few in full.
class Mismatches {
  public:
    void add(const std::string& text, float x, float y, const std::string& detail) {
        if (++count_ > 5) return;
        std::ostringstream out;
        out.precision(9);
        out << "text \"" << text << "\" at x = " << x << ", y = " << y << ": " << detail << "\n";
        first_ += out.str();
    }
    int count() const { return count_; }
    const std::string& first() const { return first_; }

  private:
    int count_ = 0;
    std::string first_;
};

std::string bitsText(float value) {
    std::ostringstream out;
    out.precision(9);
    out << value << " (0x" << std::hex << bitsOf(value) << ")";
    return out.str();
}

// Equal bit patterns, or two NaNs: which NaN an operation on two NaN operands
// yields is left open by IEEE 754, and a compiler may swap the operands of a
// product or a sum; every NaN is the same failed value to the interpreter.
// Evaluates `record` at (x, y) and notes any difference from `expected`.
void compareAt(CompiledExpression& record, const ReferenceResult& expected, const std::string& text,
               float x, float y, Mismatches& mismatches) {
    const float actual = record.evaluate(x, y);
    if (!sameFloat(actual, expected.value)) {
        mismatches.add(text, x, y,
                       "result " + bitsText(actual) + ", reference " + bitsText(expected.value));
        return;
    }
    if ((record.error != 0) != expected.error) {
        mismatches.add(text, x, y,
                       "error " + std::to_string(record.error) + ", reference " +
                           std::to_string(expected.error));
        return;
    }
    for (int g = 0; g <= record.lastGroup; ++g) {
        if (!sameFloat(record.values[g], expected.values[g])) {
            mismatches.add(text, x, y,
                           "group " + std::to_string(g) + " value " + bitsText(record.values[g]) +
                               ", reference " + bitsText(expected.values[g]));
            return;
        }
    }
}

// The value and failure that the straight-line code of `record` gives at
// (x, y), against the reference.
template <class Evaluated>
void compareValueAt(Evaluated& record, const ReferenceResult& expected, const std::string& text,
                    float x, float y, const char* how, Mismatches& mismatches) {
    const ExpressionCode::Value actual = record.valueAt(x, y);
    if (!sameFloat(actual.value, expected.value) || actual.failed != expected.error)
        mismatches.add(text, x, y,
                       std::string("valueAt after ") + how + ": " + bitsText(actual.value) +
                           (actual.failed ? " failed" : "") + ", reference " +
                           bitsText(expected.value) + (expected.error ? " failed" : ""));
}

// The records that one text is compiled into.
struct Records {
    // Zero-initialised before every compile: the reference reads its tables.
    std::unique_ptr<CompiledExpression> fresh = std::make_unique<CompiledExpression>();
    // Compiled into again and again, keeping what earlier compiles left.
    std::unique_ptr<CompiledExpression> reused = std::make_unique<CompiledExpression>();
    // Built by the text compiler alone, as the search does, also reused.
    std::unique_ptr<ExpressionCode> textCode = std::make_unique<ExpressionCode>();
};

// Compiles `text` into each record and compares their evaluations, and the
// straight-line code's values, with the reference evaluation of the fresh
// record's tables at every pair of arguments. Returns the text as compile
// normalised it.
std::string checkText(const std::string& text, const std::vector<float>& xs,
                      const std::vector<float>& ys, Records& records, Mismatches& mismatches) {
    CompiledExpression& fresh = *records.fresh;
    fresh = CompiledExpression{};
    std::string normalised;
    const float compiled = compileText(fresh, text, 0.0f, 0.0f, &normalised);
    compileText(*records.reused, text);
    // The text compiler takes well-formed texts only; the others the search
    // compiles in full.
    const bool taken = tolvane::testing::codeFromText(*records.textCode, text.c_str());
    const std::string& shown = normalised; // readable in messages

    // compile returns the value at (0, 0), or 0.0 with `error` cleared.
    const ReferenceResult atZero = ReferenceEvaluator(fresh).evaluate(0.0f, 0.0f);
    const float expectedCompiled = atZero.error ? 0.0f : atZero.value;
    if (!sameFloat(compiled, expectedCompiled) || fresh.error != 0)
        mismatches.add(shown, 0.0f, 0.0f,
                       "compile returned " + bitsText(compiled) + " with error " +
                           std::to_string(fresh.error) + ", reference " +
                           bitsText(expectedCompiled));

    RecordCode freshCode{fresh};
    for (float x : xs) {
        for (float y : ys) {
            const ReferenceResult expected = ReferenceEvaluator(fresh).evaluate(x, y);
            compareAt(fresh, expected, shown, x, y, mismatches);
            compareAt(*records.reused, expected, shown, x, y, mismatches);
            compareValueAt(freshCode, expected, shown, x, y, "compile", mismatches);
            if (taken)
                compareValueAt(*records.textCode, expected, shown, x, y, "compileText", mismatches);
        }
    }
    return normalised;
}

// --- Expressions of the generator ---------------------------------------------

// Texts from the expression generator with the experiment's pool, for many
// seeds; mostly with the experiment's length bound 2, some with longer ones.
std::vector<std::string> generatedTexts(int seeds, int perSeed) {
    static constexpr int LENGTH_BOUNDS[] = {2, 2, 2, 2, 0, 1, 3, 5, 8, 12, 20};
    auto generator = std::make_unique<ExpressionGenerator>();
    EXPECT_EQ(generator->fillPool(34, 33, 33), 1);
    std::vector<std::string> texts;
    for (int seed = 1; seed <= seeds; ++seed) {
        RandomSource random;
        random.seed(static_cast<std::uint32_t>(seed) * 2654435761u);
        for (int i = 0; i < perSeed; ++i) {
            const int bound = LENGTH_BOUNDS[i % std::size(LENGTH_BOUNDS)];
            generator->generate(bound, 33, 34, random);
            texts.emplace_back(generator->text);
        }
    }
    return texts;
}

void checkGenerated(const std::vector<float>& xs) {
    Records records;
    Mismatches mismatches;
    const auto texts = generatedTexts(400, 60);
    for (const auto& text : texts)
        checkText(text, xs, {0.0f}, records, mismatches);
    EXPECT_EQ(mismatches.count(), 0) << "of " << texts.size() << " texts; first ones:\n"
                                     << mismatches.first();
}

TEST(ReferenceTest, GeneratedExpressionsAtOrdinaryArguments) {
    checkGenerated(ORDINARY);
}

TEST(ReferenceTest, GeneratedExpressionsAtExtremeArguments) {
    checkGenerated(EXTREME);
}

TEST(ReferenceTest, GeneratedExpressionsAtRandomFloatBitPatterns) {
    std::mt19937 bits(20240611);
    std::vector<float> xs;
    for (int i = 0; i < 40; ++i)
        xs.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits())));
    checkGenerated(xs);
}

// --- Random short texts -------------------------------------------------------

// Random texts over the characters the compiler distinguishes, kept inside
// every capacity of the record by construction: at most 48 characters after
// normalisation (so no group exceeds its text limit), at most 19 operand
// characters (20 operands with an inserted leading "0"), at most 26
// operators, and number runs of at most 9 characters.
class RandomTexts {
  public:
    explicit RandomTexts(std::uint32_t seed) : random_(seed) {}

    // The normalised text, and the same text as a caller might write it.
    struct Text {
        std::string normalised;
        std::string written;
    };

    Text next() {
        static const std::string OPERATORS = "+-*/^";
        static const std::string OTHERS = "xxxyy0123456789..((()))@<a";
        const int length = pick(49);
        std::string text;
        int operands = 0;
        int operators = 0;
        int numberRun = 0;
        while (static_cast<int>(text.size()) < length) {
            const bool wantOperator = pick(5) < 2;
            char c = wantOperator ? OPERATORS[pick(OPERATORS.size())] : OTHERS[pick(OTHERS.size())];
            const bool isOperator = OPERATORS.find(c) != std::string::npos;
            const bool isNumber = (c >= '0' && c <= '9') || c == '.';
            if (isOperator ? operators == 26 : operands == 19) break;
            if (isNumber && numberRun == 9) continue;
            numberRun = isNumber ? numberRun + 1 : 0;
            (isOperator ? operators : operands) += 1;
            text += c;
        }
        return {text, decorate(text)};
    }

  private:
    int pick(std::size_t n) { return static_cast<int>(random_() % n); }

    // Upper-cases some letters and scatters characters that normalisation removes.
    std::string decorate(const std::string& text) {
        static const char REMOVED[] = {' ', '\t', '\n', '\x01', '\x1e', '\x80', '\xe9', '\xff'};
        std::string written;
        for (char c : text) {
            if (pick(6) == 0) written += REMOVED[pick(sizeof REMOVED)];
            written += c >= 'a' && c <= 'z' && pick(3) == 0 ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return written;
    }

    std::mt19937 random_;
};

void checkRandomTexts(std::uint32_t seed, const std::vector<float>& arguments) {
    Records records;
    Mismatches mismatches;
    RandomTexts texts(seed);
    int badNormalisation = 0;
    constexpr int TEXTS = 20000;
    for (int i = 0; i < TEXTS; ++i) {
        const auto text = texts.next();
        const std::string normalised =
            checkText(text.written, arguments, arguments, records, mismatches);
        if (normalised != text.normalised) ++badNormalisation;
    }
    EXPECT_EQ(badNormalisation, 0);
    EXPECT_EQ(mismatches.count(), 0) << "of " << TEXTS << " texts; first ones:\n"
                                     << mismatches.first();
}

TEST(ReferenceTest, RandomTextsAtOrdinaryArguments) {
    checkRandomTexts(7, {0.0f, -0.0f, 1.0f, 2.0f, -3.0f, 0.1f, 0.5f, 9.0f});
}

TEST(ReferenceTest, RandomTextsAtExtremeArguments) {
    checkRandomTexts(8, {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-20f, 3e38f,
                         -FLT_MAX, Inf, NaN});
}

} // namespace
} // namespace tolvane
