// The exact rewrites of expressions, simplify and the SymPy formula over the
// stage bests of a 200-seed sweep and over random programs: simplify keeps Y
// bit for bit and the penalty on the series and -50..50 and never grows; the
// formula equals the program run in exact rationals. The formula's styles and
// its refusal of a program of too many paths.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "expression/compiled_expression.hpp"
#include "found/expression_rewrite.hpp"
#include "found/formula.hpp"
#include "found/program_run.hpp"
#include "found/simplify.hpp"
#include "generation/random_source.hpp"
#include "model/experiment.hpp"
#include "program/program.hpp"
#include "records/sweep_file.hpp"
#include "results/listing_reader.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/program_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

struct RewriteCase {
    const char* text;
    bool onlyCompared;
    const char* rewritten; // "" for none
};

TEST(ExpressionRewrite, MakesOnlyExactRewrites) {
    const RewriteCase cases[] = {
        // x is finite, so x-x is +0 at the head of a sum.
        {"((x-x))", false, "0"},
        {"x-x-5", false, "-5"},
        {"x-x+x", false, "0+x"}, // not x: x-x+x is +0 where x is -0
        {"3+x-x", false, ""},    // 3+x is rounded in double before x is taken off
        // 2*x-x is +0 where x is -0 (-0 - -0), so it is not x.
        {"2*x-x", false, ""},
        // Constants, as the interpreter computes them.
        {"5-7+6", false, "4"},
        {"5-7", false, "-2"},
        {"5-7+x", false, "-2+x"},
        {"8/2/2", false, "2"},
        // 3/5 is the float 0.6, which a listing cannot write: it holds digits only.
        {"3*3/5", false, ""},
        {"1/3", false, ""},
        {"1/3*3", false, "1"},   // (1/3 rounded) times 3 is 1 in float
        {"2*3*x", false, "6*x"}, // the constant prefix of a product
        {"x*2*3", false, ""},    // (x*2)*3 is not x*6 in general
        {"x/2/3", false, ""},    // (x/2)/3 is not x/6
        {"9/(1+2)", false, "3"},
        // *1, /1 and 1* change no float.
        {"x*1", false, "x"},
        {"1*x", false, "x"},
        {"x/1", false, "x"},
        {"(x/1)*(3*2*x)", false, "x*(6*x)"},
        // +0 keeps -0 only where the sum so far cannot be -0; -0 always does.
        {"x+0", false, ""},
        {"x-0", false, "x"},
        {"x*2+3+0", false, "x*2+3"},
        {"0+x", false, ""},
        {"0+x+3", false, ""},
        {"0+3+x", false, "3+x"},
        // x*0 is a zero of x's sign: dropped from a sum only where that sign
        // cannot show, and never where inf*0 could be NaN.
        {"x*0", false, ""},
        {"x*0+7+x", false, "7+x"},
        {"x*0-7", false, "-7"},
        {"x+x*0", false, ""},
        {"x*x*0+1", false, ""},
        {"x*0*x+1", false, "1"},
        {"(1/x)*0+1", false, "1/x*0+1"}, // the division by zero at 0 stays
        {"1/(x-x)", false, "1/0"},       // still fails on every run
        // In a jump's comparison the sign of a zero does not count.
        {"x*0", true, "0"},
        {"x+0", true, "x"},
        {"0+x", true, "x"},
        {"x*0-x", true, "-x"},
        // Parentheses whose dropping keeps every rounding.
        {"(x)", false, "x"},
        {"(x+1)", false, "x+1"},
        {"(x*2)*3", false, "x*2*3"},
        {"3*(x*2)", false, ""},
        {"(x/2)/3", false, "x/2/3"},
        {"3/(x/2)", false, ""},
        {"(x/2)*3", false, "x/2*3"},
        {"(x+1)+2", false, ""},
        {"2+(x*3)", false, "2+x*3"},
        // What the rewriter does not read.
        {"x^2", false, ""},
        {"x+", false, ""},
        {"(x", false, ""},
    };
    for (const RewriteCase& c : cases) {
        const auto rewrite = rewriteExpression(c.text, c.onlyCompared);
        EXPECT_EQ(rewrite ? rewrite->text : "", c.rewritten) << c.text;
        if (rewrite) {
            EXPECT_FALSE(rewrite->rules.empty()) << c.text;
        }
    }
}

// Random finite floats of every size and both zeros.
float randomFinite(RandomSource& random) {
    switch (random.next() % 6) {
    case 0:
        return random.next() % 2 == 0 ? 0.0f : -0.0f;
    case 1:
        return static_cast<float>(static_cast<int>(random.next() % 101) - 50);
    default: {
        float value;
        do {
            const std::uint32_t bits = random.next() ^ (random.next() << 16);
            value = std::bit_cast<float>(bits);
        } while (!std::isfinite(value));
        return value;
    }
    }
}

// Random texts over x and the digits, rich in what the rules rewrite.
std::string randomExpression(RandomSource& random, int depth) {
    const char* leaves[] = {"x", "x", "0", "1", "2", "3", "7", "9"};
    std::string text = leaves[random.next() % 8];
    if (depth > 0 && random.next() % 3 == 0) {
        text = "(";
        text += randomExpression(random, depth - 1);
        text += ')';
    }
    const int more = static_cast<int>(random.next() % 4);
    for (int i = 0; i < more; ++i) {
        text += "+-*/"[random.next() % 4];
        std::string operand = leaves[random.next() % 8];
        if (depth > 0 && random.next() % 3 == 0) {
            operand = "(";
            operand += randomExpression(random, depth - 1);
            operand += ')';
        }
        text += operand;
    }
    if (random.next() % 5 == 0) text.insert(text.begin(), '-');
    return text;
}

// The rules alone (without the rewriter's own check on samples) against the
// interpreter's evaluation at random finite x: the same float bit for bit, or
// the same failure; a compared value may change only a zero's sign.
TEST(ExpressionRewrite, RandomExpressionsKeepTheirValueAtEveryFiniteX) {
    RandomSource random;
    random.seed(34);
    int rewritten = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomExpression(random, 3);
        const bool onlyCompared = i % 3 == 0;
        const auto rewrite = rewriteExpression(text.c_str(), onlyCompared, false);
        if (!rewrite) continue;
        ++rewritten;
        ASSERT_LE(rewrite->text.size(), text.size()) << text;
        auto before = std::make_unique<CompiledExpression>();
        auto after = std::make_unique<CompiledExpression>();
        std::vector<char> a(text.begin(), text.end());
        a.push_back('\0');
        std::vector<char> b(rewrite->text.begin(), rewrite->text.end());
        b.push_back('\0');
        (void)before->compile(a.data(), 0.0f, 0.0f);
        (void)after->compile(b.data(), 0.0f, 0.0f);
        for (int j = 0; j < 200; ++j) {
            const float x = randomFinite(random);
            const float u = before->evaluate(x, 0.0f);
            const bool uFailed = before->error != 0;
            const float v = after->evaluate(x, 0.0f);
            const bool vFailed = after->error != 0;
            ASSERT_EQ(uFailed, vFailed) << text << " and " << rewrite->text << " at " << x;
            if (uFailed) continue;
            if (onlyCompared && u == v) continue;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(u), std::bit_cast<std::uint32_t>(v))
                << text << " and " << rewrite->text << " at " << x;
        }
    }
    EXPECT_GT(rewritten, 5000);
}

// The series and -50..50.
std::vector<float> checkedInputs() {
    std::vector<float> inputs;
    for (int x = 1; x <= 13; ++x)
        inputs.push_back(static_cast<float>(x));
    for (int x = -50; x <= 50; ++x)
        inputs.push_back(static_cast<float>(x));
    return inputs;
}

std::size_t listingLength(const std::vector<Instruction>& instructions) {
    std::size_t length = 0;
    for (const Instruction& instruction : instructions)
        length += std::strlen(instruction.expression);
    return length;
}

// Simplified with the series and -50..50 checked, as `simplify --inputs=-50..50`
// does: no rewrite refused by that check, the same results, never longer.
void expectExactSimplification(const std::vector<Instruction>& program, int stepLimit,
                               const std::string& origin, int& rewrites) {
    const std::vector<float> inputs = checkedInputs();
    const Simplification s = simplifyProgram(program, stepLimit, inputs);
    rewrites += static_cast<int>(s.rewrites.size());
    EXPECT_EQ(s.rewritesRefused, 0) << origin;
    EXPECT_LE(s.instructions.size(), program.size()) << origin;
    if (!s.emptied) {
        EXPECT_LE(listingLength(s.instructions), listingLength(program)) << origin;
    }
    auto original = compiledProgram(program, stepLimit);
    auto simplified = compiledProgram(s.instructions, stepLimit);
    for (const float x : inputs) {
        const RunOutcome a = runOutcome(*original, x);
        const RunOutcome b = runOutcome(*simplified, x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a.y), std::bit_cast<std::uint32_t>(b.y))
            << origin << ", input " << x;
        ASSERT_EQ(a.penalty, b.penalty) << origin << ", input " << x;
    }
}

// The stage bests of a sweep of 200 seeds, made once for the tests below;
// under the sanitizers, whose sweep would outlast the test's time limit, of 20
// seeds at a tenth of the attempts.
class SweepBests : public ::testing::Test {
  protected:
#ifdef __SANITIZE_ADDRESS__
    static inline const std::vector<std::string> SWEEP_OF = {"--seeds", "0-19", "--attempts",
                                                             "10000"};
    static constexpr std::size_t SEEDS = 20;
    static constexpr int LEAST_REWRITES = 500;
#else
    static inline const std::vector<std::string> SWEEP_OF = {"--seeds", "0-199"};
    static constexpr std::size_t SEEDS = 200;
    static constexpr int LEAST_REWRITES = 1000;
#endif
    struct Best {
        std::string origin;
        std::vector<Instruction> instructions;
    };

    static void SetUpTestSuite() {
        folder_ = new tolvane_test::TempFolder;
        bests_ = new std::vector<Best>;
        const std::string results = folder_->file("s.jsonl");
        std::vector<std::string> words = {"sweep", "--jobs", "4", "--quiet", "-o", results};
        words.insert(words.end(), SWEEP_OF.begin(), SWEEP_OF.end());
        const tolvane_test::Outcome sweep =
            tolvane_test::CapturedChild(tolvane_test::tolvaneCommand(words)).wait();
        ASSERT_EQ(sweep.status, 0) << sweep.err;
        SweepFile file;
        ASSERT_FALSE(
            readSweepFile(results, file, [](const StageRecord&) { return true; }).has_value());
        ASSERT_EQ(file.seeds.size(), SEEDS);
        for (const SeedResult& seed : file.seeds)
            for (const StageRecord& stage : seed.stages) {
                const std::vector<std::string> lines = tolvane_test::splitLines(stage.listing);
                const std::vector<std::string_view> views(lines.begin(), lines.end());
                const Result<std::vector<Instruction>> program = readListing(views);
                ASSERT_TRUE(program) << program.failure().message;
                bests_->push_back({"seed " + std::to_string(seed.seed) + " stage " +
                                       std::to_string(stage.outcome.stageSize),
                                   *program});
            }
    }
    static void TearDownTestSuite() {
        delete bests_;
        delete folder_;
    }

    static tolvane_test::TempFolder* folder_;
    static std::vector<Best>* bests_;
};
tolvane_test::TempFolder* SweepBests::folder_ = nullptr;
std::vector<SweepBests::Best>* SweepBests::bests_ = nullptr;

TEST_F(SweepBests, SimplifyKeepsEveryResultExactly) {
    ASSERT_EQ(bests_->size(), SEEDS * 12);
    int rewrites = 0;
    for (const Best& best : *bests_)
        expectExactSimplification(best.instructions, STEP_LIMIT, best.origin, rewrites);
    EXPECT_GT(rewrites, LEAST_REWRITES);
}

// Random programs as the search's restarts make them, with jumps and loops.
std::vector<std::vector<Instruction>> randomPrograms(int count, std::uint32_t seed) {
    auto program = testing::generatingProgram();
    RandomSource random;
    random.seed(seed);
    std::vector<std::vector<Instruction>> programs;
    for (int i = 0; i < count; ++i) {
        program->generate(RANDOM_SIZE, 60, GENERATION_SETTINGS, random);
        programs.emplace_back(program->instructions.begin() + 1,
                              program->instructions.begin() + 1 + program->count);
    }
    return programs;
}

// A program read from its listing's numbered lines.
std::vector<Instruction> listed(const std::string& lines) {
    const std::string text =
        "float fSerVivo(float X)\n{\nfloat W=0, Y=0, Z=0;\n\n" + lines + "return Y;\n}\n";
    const std::vector<std::string> split = tolvane_test::splitLines(text);
    const std::vector<std::string_view> views(split.begin(), split.end());
    Result<std::vector<Instruction>> program = readListing(views);
    EXPECT_TRUE(program) << program.failure().message;
    return program ? *program : std::vector<Instruction>{};
}

// The formula's lines after its header comment.
std::string formulaBody(const std::string& text) {
    std::string body;
    for (const std::string& line : tolvane_test::splitLines(text))
        if (!line.empty() && line[0] != '#' && line[0] != '%') body += line + "\n";
    return body;
}

struct FormulaCase {
    const char* lines;
    int stepLimit;
    FormulaStyle style;
    const char* body;
};

TEST(ProgramFormula, WritesEachStyle) {
    const FormulaCase cases[] = {
        // Constants computed in reals, terms gathered: 3/5*X - 1 + 2.
        {"1: Y = X*3/5;\n2: Y = Y-1+2;\n", STEP_LIMIT, FormulaStyle::Text, "Y = 3/5*X + 1\n"},
        {"1: Y = X*3/5;\n2: Y = Y-1+2;\n", STEP_LIMIT, FormulaStyle::Latex,
         "Y = \\frac{3}{5} \\cdot X + 1\n"},
        // A jump splits the path on a bound of X; the last piece is "otherwise".
        {"1: if( X > 2 ) goto 3;\n2: Y = X*3/5;\n3: Y = Y+(1/2);\n", STEP_LIMIT, FormulaStyle::Text,
         "Y = 1/2    if X > 2\nY = 3/5*X + 1/2    otherwise\n"},
        {"1: if( X > 2 ) goto 3;\n2: Y = X*3/5;\n3: Y = Y+(1/2);\n", STEP_LIMIT,
         FormulaStyle::Latex,
         "Y = \\begin{cases}\n  \\frac{1}{2} & X > 2 \\\\\n"
         "  \\frac{3}{5} \\cdot X + \\frac{1}{2} & \\text{otherwise}\n\\end{cases}\n"},
        // A loop: Z counts up to the first whole number not below X, two steps
        // a round; past X = 3 the seventh step is not enough.
        {"1: Z = Z+1;\n2: if( Z < X ) goto 1;\n3: Y = Z*2;\n", 7, FormulaStyle::Text,
         "Y = penalty (the step limit)    if X > 3\nY = 6    if X > 2 and X <= 3\n"
         "Y = 4    if X > 1 and X <= 2\nY = 2    otherwise\n"},
        // X-X is 0 in reals, so W/W divides by zero whatever X is.
        {"1: W = X-X;\n2: Y = W/W;\n", STEP_LIMIT, FormulaStyle::Text,
         "Y = penalty (a division by zero)\n"},
        {"1: Y = X/0;\n", STEP_LIMIT, FormulaStyle::Latex,
         "Y = \\text{penalty (a division by zero)}\n"},
    };
    for (const FormulaCase& c : cases) {
        PickedProgram picked;
        picked.instructions = listed(c.lines);
        picked.stepLimit = c.stepLimit;
        picked.origin = "case";
        const Result<std::string> formula = programFormula(picked, c.style);
        ASSERT_TRUE(formula) << c.lines << formula.failure().message;
        EXPECT_EQ(formulaBody(*formula), c.body) << c.lines;
        EXPECT_NE(formula->find("read in real numbers"), std::string::npos) << c.lines;
    }
}

TEST(ProgramFormula, RefusesAProgramOfTooManyPaths) {
    // Nine comparisons that are no bound on X, each splitting every path: 512.
    std::string lines;
    for (int i = 1; i <= 9; ++i)
        lines += std::to_string(2 * i - 1) + ": Z = Z+1;\n" + std::to_string(2 * i) +
                 ": if( Z > X*X ) goto " + std::to_string(2 * i + 1) + ";\n";
    PickedProgram picked;
    picked.instructions = listed(lines);
    picked.stepLimit = STEP_LIMIT;
    const Result<std::string> formula = programFormula(picked, FormulaStyle::Sympy);
    ASSERT_FALSE(formula);
    EXPECT_EQ(formula.failure().status, 2);
    EXPECT_NE(formula.failure().message.find("more than 256 paths"), std::string::npos);
    // Eight of them make 256 paths, which a formula shows.
    picked.instructions.resize(16);
    EXPECT_TRUE(programFormula(picked, FormulaStyle::Text));
}

// The SymPy formula of each program against the program run in exact
// rationals (tests/tools/formula_check.py) on the series and -50..50, at every
// input where that run ends without a penalty.
TEST_F(SweepBests, SympyFormulasEqualTheProgramsInRationals) {
    std::string cases;
    int programs = 0;
    int formulas = 0;
    auto add = [&](const std::vector<Instruction>& instructions, int stepLimit,
                   const std::string& origin) {
        ++programs;
        PickedProgram picked;
        picked.instructions = instructions;
        picked.stepLimit = stepLimit;
        picked.origin = origin;
        const Result<std::string> formula = programFormula(picked, FormulaStyle::Sympy);
        if (!formula) return; // more paths than a formula shows
        ++formulas;
        nlohmann::json listed = nlohmann::json::array();
        for (const Instruction& i : instructions)
            listed.push_back({std::string(1, i.kind), std::string(1, i.variable),
                              std::string(1, i.comparison), std::string(1, i.inputVariable),
                              i.expression, i.jumpTarget});
        nlohmann::json inputs = nlohmann::json::array();
        for (const float x : checkedInputs())
            inputs.push_back(static_cast<int>(x));
        cases += nlohmann::json{{"name", origin},
                                {"step_limit", stepLimit},
                                {"instructions", listed},
                                {"formula", *formula},
                                {"inputs", inputs}}
                     .dump() +
                 "\n";
    };
    for (const Best& best : *bests_)
        add(best.instructions, STEP_LIMIT, best.origin);
    const auto generated = randomPrograms(400, 3435);
    for (std::size_t i = 0; i < generated.size(); ++i)
        add(generated[i], i % 2 == 0 ? STEP_LIMIT : 25, "generated program " + std::to_string(i));
    const std::string path = folder_->file("formulas.jsonl");
    tolvane_test::writeFile(path, cases);
    const tolvane_test::Outcome checked =
        tolvane_test::CapturedChild(
            {"/usr/bin/python3", std::string(TOLVANE_SOURCE_DIR) + "/tests/tools/formula_check.py",
             path})
            .wait();
    EXPECT_EQ(checked.status, 0) << checked.out.substr(0, 4000) << checked.err.substr(0, 4000);
    // Most inputs of most programs end without a penalty and are compared.
    const std::string all = " values of " + std::to_string(formulas) + " programs";
    ASSERT_NE(checked.out.find(all), std::string::npos) << checked.out;
    const long values = std::stol(checked.out.substr(checked.out.find(' ') + 1));
    EXPECT_GT(values, static_cast<long>(formulas) * 40) << checked.out;
    std::cout << checked.out;
    // Every stage best and most random programs have few enough paths.
    EXPECT_GT(formulas, programs * 9 / 10) << formulas << " formulas of " << programs;
}

// Random programs as the search's restarts make them, with jumps and loops,
// some with a step limit that their loops meet.
// 3000 generated programs; under the sanitizers, where they took minutes,
// the first 600 (with more than 3000 rewrites among them).
TEST(SimplifyExactly, RandomPrograms) {
    auto program = testing::generatingProgram();
    RandomSource random;
    random.seed(3434);
    int rewrites = 0;
    const int programs = tolvane_test::UNDER_SANITIZERS ? 600 : 3000;
    for (int i = 0; i < programs; ++i) {
        program->generate(RANDOM_SIZE, 60, GENERATION_SETTINGS, random);
        const std::vector<Instruction> instructions(
            program->instructions.begin() + 1, program->instructions.begin() + 1 + program->count);
        expectExactSimplification(instructions, i % 2 == 0 ? STEP_LIMIT : 25,
                                  "generated program " + std::to_string(i), rewrites);
    }
    EXPECT_GT(rewrites, 1000);
}

} // namespace
} // namespace tolvane
