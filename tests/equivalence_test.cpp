// The search takes shortcuts that must never change a result: straight-line
// code for expressions, a text compiler for well-formed texts, the repeated
// state check in runs, partial scoring and reuse of the best program's runs.
// Each is compared here with the plain operation it stands for.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/traced_run.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"
#include "search/stage_search.hpp"
#include "support/compiled_code.hpp"
#include "support/expression_records.hpp"
#include "support/plain_search.hpp"
#include "support/program_builder.hpp"
#include "support/text_code.hpp"

namespace tolvane {
namespace {

using testing::codeOf;
using testing::generatingProgram;
using testing::plainStage;
using testing::RecordCode;
using testing::RecordingSink;
using testing::sameFloat;
using testing::valueByCode;

// Both zeros are here because dividing by them gives results of different sign. The very small and
// very large values, infinity and NaN reach the places where a shortcut in the arithmetic would
// show first.
const float PROBES[] = {0.0f,
                        -0.0f,
                        1.0f,
                        -1.0f,
                        2.0f,
                        3.0f,
                        7.0f,
                        13.0f,
                        -13.0f,
                        0.1f,
                        1e-30f,
                        -1e-30f,
                        1e30f,
                        9999998.0f,
                        -9999998.0f,
                        std::numeric_limits<float>::denorm_min(),
                        std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN()};

// Compares every way of evaluating `text` with evaluate() of a full compile;
// returns whether the text compiler took the text.
bool expectSameValues(const std::string& text) {
    SCOPED_TRACE("text '" + text + "'");
    auto full = std::make_unique<CompiledExpression>();
    // compile gets a writable buffer of its own, with the terminator added by hand, so the
    // caller's text cannot be changed.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    // Compiled once with both variables at 0, then evaluated at every probe. The result must not
    // depend on the values given here.
    full->compile(copy.data(), 0.0f, 0.0f);
    RecordCode fullCode{*full};

    auto direct = std::make_unique<ExpressionCode>();
    const bool taken = tolvane::testing::codeFromText(*direct, text.c_str());
    for (float x : PROBES) {
        for (float y : {0.0f, 2.0f}) {
            const ExpressionCode::Value fast = fullCode.valueAt(x, y);
            const float value = full->evaluate(x, y);
            // The error is read straight after evaluate, before the next turn's call can change
            // it.
            const bool failed = full->error != 0;
            EXPECT_EQ(fast.failed, failed) << "x " << x;
            // The value is compared even when the evaluation failed, so the fast ways must return
            // the same value as evaluate in that case too.
            EXPECT_TRUE(sameFloat(fast.value, value)) << "x " << x;
            // A text the text compiler refused still has its full compile checked against evaluate
            // at every probe.
            if (!taken) continue;
            const ExpressionCode::Value viaText = direct->valueAt(x, y);
            EXPECT_EQ(viaText.failed, failed) << "text compiler, x " << x;
            EXPECT_TRUE(sameFloat(viaText.value, value)) << "text compiler, x " << x;
        }
    }
    // The refusal is reported and not counted as a failure, since only the caller knows whether
    // its text had to be taken.
    return taken;
}

TEST(StraightLineCode, MatchesEvaluateOnGeneratedTexts) {
    auto program = generatingProgram();
    RandomSource random;
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        random.seed(seed * 7919u);
        // The length 2 stands twice on purpose of coverage: the source goes on between the two, so
        // they give different texts.
        for (int length : {0, 2, 2, 6}) {
            program->generator.generate(length, 33, 34, random);
            // Copied because the next generate call writes into the generator's own text.
            const std::string text = program->generator.text;
            ExpressionCode code;
            // Unlike the handwritten and random texts below, each of these must be taken by the
            // text compiler.
            ASSERT_TRUE(tolvane::testing::codeFromText(code, text.c_str())) << text;
            expectSameValues(text);
        }
    }
}

TEST(StraightLineCode, MatchesEvaluateOnHandWrittenTexts) {
    const char* texts[] = {
        "3*3/5",
        "8/2/2",
        "10-2-3",
        "1+2*3",
        "x+1-1",
        "1/x",
        "(1/x)+5",
        "-x",
        "-(x/2)",
        "x*(-3+x)",
        "((x+1)*(2-x))/3",
        "2^3*4",
        "3^1/0",
        "x^2/x",
        "1/(x-x)",
        "x/(1-1)",
        "(x*9*9*9*9*9*9*9*9)/(x*9*9*9*9*9*9*9*9)",
        "x*1e",
        "0.5*x",
        ".5+x",
        "1.2.3+x",
        "123456789*x",
        "1234567890*x",
        "x/0",
        "x/-0",
        "x+y*2",
        "y/y",
        "(((((x)))))",
        "x-x-x-x",
        "x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x",
        "x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x+x",
        "",
        "()",
        "(x",
        "x)",
        "x+",
        "+x",
        "x++x",
        "X+Y",
        "x + 1",
        "@A+1",
        "x<3",
        "(x)(x)",
        "x5",
        "9/x/x/x*x*x-x+x^x-x",
        "1/(x*1e30*1e30)",
    };
    // The return value is ignored because the list mixes sound texts with broken ones such as "(x"
    // and "x+".
    for (const char* text : texts)
        expectSameValues(text);
}

// A random well-formed text beyond what the generator makes: numbers of
// several digits and decimals, y, leading minus signs, "^", deep nesting.
std::string randomWellFormed(RandomSource& random, int depth) {
    static const char* operands[] = {"x", "y", "0", "7", "12", "0.5", ".25", "3.", "1e"};
    // Multiplication and division stand twice, so each is picked two times in seven and the other
    // three operators once.
    static const char operators[] = {'+', '-', '*', '/', '^', '*', '/'};
    // A minus sign can only start a whole text or a group, so "(-x)" occurs but "x*-x" does not.
    std::string text = random.next() % 5 == 0 ? "-" : "";
    const int count = 1 + random.next() % 4;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += operators[random.next() % 7];
        // A group opens about one time in three, and none opens at depth 4. This ends the
        // recursion and limits the nesting to four groups.
        if (depth < 4 && random.next() % 3 == 0) {
            text += '(';
            text += randomWellFormed(random, depth + 1);
            text += ')';
        } else {
            text += operands[random.next() % 9];
        }
    }
    return text;
}

TEST(StraightLineCode, MatchesEvaluateOnRandomTexts) {
    RandomSource random;
    // The fixed seed makes every run of the test use the same texts. The second loop goes on from
    // where the first leaves the source.
    random.seed(4242);
    // Texts with every kind of fault.
    const std::string alphabet = "xy0123456789.+-*/^()()()xx@<A X";
    for (int n = 0; n < 6000; ++n) {
        std::string text;
        // Lengths run from 0 to 51, so the empty text is among them.
        const int length = random.next() % 52;
        for (int i = 0; i < length; ++i)
            text += alphabet[static_cast<std::size_t>(random.next()) % alphabet.size()];
        expectSameValues(text);
    }
    // Well-formed texts, most of which the text compiler takes.
    int taken = 0;
    for (int n = 0; n < 6000; ++n)
        if (expectSameValues(randomWellFormed(random, 0))) ++taken;
    // More than half of the 6000 texts must be taken; otherwise the text compiler would hardly be
    // tested here.
    EXPECT_GT(taken, 3000);
}

// A program compiled as compileAll does, run as Program::run does, against
// the same program's traced run, which cuts a run short at a repeated state.
TEST(RepeatedStateCheck, GivesTheResultsOfPlainRuns) {
    auto program = generatingProgram();
    RandomSource random;
    int cyclesCut = 0;
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        random.seed(seed);
        program->generate(RANDOM_SIZE, 12, GENERATION_SETTINGS, random);
        // Both sides depend on this: run uses the compiled expressions, and the codes below are
        // made from them.
        program->compileAll();
        // Instructions count from 1, so element 0 is unused.
        std::vector<ExpressionCode> codes(static_cast<std::size_t>(program->count) + 1);
        std::vector<RunStep> steps(static_cast<std::size_t>(program->count) + 1);
        for (int k = 1; k <= program->count; ++k) {
            const Instruction& i = program->instructions[k];
            codes[static_cast<std::size_t>(k)] = codeOf(program->compiled[k]);
            steps[static_cast<std::size_t>(k)] =
                runStepOf(i.kind, i.variable, i.comparison, i.inputVariable, i.jumpTarget);
        }
        for (float input : {0.0f, 1.0f, 2.0f, 5.0f, 13.0f, -4.0f}) {
            const float plain = program->run(input);
            int evaluated = 0; // every step is evaluated here: one per step
            RunTrace trace;
            const float checked =
                runTraced(steps.data(), program->count, program->stepLimit, input, trace,
                          [&](int k, const float* variables) {
                              // The callback is called once for each step evaluated, which makes
                              // this the length of the run actually carried out.
                              ++evaluated;
                              // The step names the variable its expression reads, and that value
                              // is passed as x. The second variable is fixed at 0.
                              const ExpressionCode::Value v = valueByCode(
                                  codes[static_cast<std::size_t>(k)], program->compiled[k],
                                  variables[steps[static_cast<std::size_t>(k)].input], 0.0f);
                              return ExpressionValue{v.value, v.failed};
                          });
            ASSERT_TRUE(sameFloat(plain, checked)) << "seed " << seed << " input " << input;
            // A run that goes on to the limit evaluates stepLimit steps. PENALTY after fewer of
            // them is counted as a run cut short.
            if (checked == PENALTY && evaluated < program->stepLimit) ++cyclesCut;
        }
    }
    // The check must actually have cut runs short, or it proves nothing.
    EXPECT_GT(cyclesCut, 100);
}

// One experiment for the comparison. The two series are comma-separated lists with a comma at the
// end, and they hold the same number of values.
struct StageCase {
    const char* inputs;
    const char* outputs;
    int stepLimit;
    int attempts;
};

TEST(SearchShortcuts, FindTheSameImprovementsAsThePlainLoop) {
    const StageCase cases[] = {
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,", "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,", 130, 3000},
        {"0,1,2,3,4,5,6,7,", "0,1,4,9,16,25,36,49,", 130, 3000},
        {"0,", "9999999,", 130, 1500}, // a PENALTY is a perfect answer here
        {"-3,0,3,", "1,1,1,", 7, 2000},
    };
    for (const StageCase& c : cases) {
        ExperimentSettings settings;
        settings.inputSeries = c.inputs;
        settings.outputSeries = c.outputs;
        settings.stepLimit = c.stepLimit;
        settings.attemptsPerStage = c.attempts;
        const TargetSeries series = parseTargetSeries(settings);
        // One search object serves all nine runs of a case, so anything left over from one size or
        // seed would show up as a difference in the next.
        auto run = std::make_unique<StageSearch>(settings, series);
        for (int size : {5, 20, 60}) {
            // The last seed is above the largest signed 32-bit value, so it would show a seed
            // being passed through a signed number.
            for (std::uint32_t seed : {1u, 77u, 4000000000u}) {
                SCOPED_TRACE(std::string(c.inputs) + " size " + std::to_string(size) + " seed " +
                             std::to_string(seed));
                // A new recorder for each run, so the entries compared belong to this size and
                // seed alone.
                RecordingSink recorder;
                run->run(size, seed, recorder);
                EXPECT_EQ(recorder.entries, plainStage(settings, series, size, seed));
            }
        }
    }
}

} // namespace
} // namespace tolvane
