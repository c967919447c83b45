// The search's generator takes the draws of Program::generate without writing
// expression texts, from draws made ahead in blocks, and compiles expressions
// straight from their draws. Each piece is compared here with the plain
// operation it stands for, with the block fill made both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw_stream.hpp"
#include "engine/drawn_generator.hpp"
#include "program/program.hpp"
#include "search/stage_search.hpp"
#include "support/drawn_programs.hpp"
#include "support/expression_records.hpp"
#include "support/text_code.hpp"

namespace tolvane {
namespace {

using testing::sameFloat;

// Restores the block fill of the process when a test ends.
class FillGuard {
  public:
    // The fill is set for the whole process, not for one stream, so the tests make the guard
    // before the streams it is meant for.
    explicit FillGuard(DrawStream::Fill fill) { DrawStream::setFill(fill); }
    // This sets Best, not the fill that was in force before, so guards must not be nested: the
    // inner one would end the outer one's choice early.
    ~FillGuard() { DrawStream::setFill(DrawStream::Fill::Best); }
    // A copy would set the fill back when it died, while the first guard was still in use.
    FillGuard(const FillGuard&) = delete;
    FillGuard& operator=(const FillGuard&) = delete;
};

// Every way of filling blocks this machine has.
std::vector<DrawStream::Fill> fills() {
    // The scalar fill needs no processor support, so the list is never empty and the loops over it
    // always test something.
    std::vector<DrawStream::Fill> all{DrawStream::Fill::Scalar};
    if (DrawStream::vectorFillAvailable()) all.push_back(DrawStream::Fill::Avx2);
    // Best is listed only where the wide fill exists. nameOf relies on this when it calls Best the
    // AVX-512 fill.
    if (DrawStream::wideFillAvailable()) all.push_back(DrawStream::Fill::Best);
    return all;
}

std::string nameOf(DrawStream::Fill fill) {
    return fill == DrawStream::Fill::Scalar ? "scalar fill"
           : fill == DrawStream::Fill::Avx2 ? "AVX2 fill"
                                            : "AVX-512 fill";
}

// Draws have 15 bits, so 0 to 32767 are all the values there are. With 128 divisors this makes
// 4,194,304 comparisons, which leaves no case within these ranges to chance.
TEST(DrawDivisor, GivesEveryRemainderOfEveryDraw) {
    for (int n = 1; n <= 128; ++n) {
        const DrawDivisor divisor(n);
        for (int a = 0; a <= 0x7FFF; ++a)
            ASSERT_EQ(divisor.remainder(a), a % n) << a << " % " << n;
    }
}

// Pools of the settings and of two other layouts: many parentheses, so that
// runs reach the cap of open groups, and none at all.
GenerationSettings withPool(int xs, int parens, int digits, int length) {
    // Starts from the standard settings, so fields not named here keep their values. The three
    // shares are percentages of a pool of 100 slots and add up to 100 in every case below:
    // withPool(10, 80, 10, 9) has 80 slots of parentheses and a length bound of 9. The order of
    // the shares here is not the order fillPool takes.
    GenerationSettings settings = GENERATION_SETTINGS;
    settings.xSymbolShare = xs;
    settings.parenShare = parens;
    settings.digitShare = digits;
    settings.expressionLength = length;
    return settings;
}

// Both generator tests go through all of these. The bounds run from 0 to 200, and the shares of
// parentheses from none to 90 percent, so that short shapes, long expressions and deep nesting all
// occur.
const GenerationSettings SETTINGS_CASES[] = {
    GENERATION_SETTINGS,
    withPool(33, 33, 34, 0),
    withPool(33, 33, 34, 1),
    withPool(33, 33, 34, 6),
    withPool(10, 80, 10, 2),
    withPool(10, 80, 10, 9),
    withPool(50, 0, 50, 2),
    withPool(0, 90, 10, 3),
    withPool(20, 60, 20, 40),
    withPool(33, 33, 34, 3),
    withPool(33, 33, 34, 4),
    withPool(40, 50, 10, 3),
    // Instructions of more draws than a kept one's count holds.
    withPool(33, 33, 34, 200),
};

// Walks a stream and a RandomSource in step from the same seed and compares every view the stream
// gives of a draw: its value, its remainder by 100, the parenthesis bits, and the number by which
// it can be found again later.
TEST(DrawStream, GivesTheDrawsOfRandomSource) {
    ExpressionGenerator generator;
    generator.fillPool(34, 33, 33);
    for (const DrawStream::Fill fill : fills()) {
        const FillGuard guard(fill);
        // The seeds include both ends of the 32-bit range.
        for (const std::uint32_t seed : {0u, 1u, 12345u, 4294967295u}) {
            SCOPED_TRACE(nameOf(fill) + ", seed " + std::to_string(seed));
            DrawStream stream(generator.pool);
            // Switched on before seeding because this test reads nearCloseBits. The second stream
            // below reads only parenthesis runs and leaves it off.
            stream.setCloseBits(true);
            stream.seed(seed);
            RandomSource random;
            random.seed(seed);
            std::vector<int> draws;
            std::vector<std::uint32_t> numbers; // of each draw, taken while it was next
            int found = 0;
            int dropped = 0;
            for (int n = 0; n < 5000; ++n) {
                const int d = stream.position();
                // The states must be compared before random.next(), which moves the plain source
                // past this draw.
                ASSERT_EQ(stream.stateBefore(d), random.state()) << "draw " << n;
                const int draw = random.next();
                draws.push_back(draw);
                ASSERT_EQ(stream.draw(d), draw) << "draw " << n;
                ASSERT_EQ(stream.percent(d), draw % 100);
                ASSERT_EQ(stream.picksClose(d), generator.pool[draw % 100] == ')');
                // Only bit 0 is checked, since it stands for draw d itself. The higher bits belong
                // to later draws, which get their own check when the walk reaches them.
                ASSERT_EQ(stream.nearCloseBits(d) & 1u, stream.picksClose(d) ? 1u : 0u)
                    << "draw " << n;
                const DrawStream::WideBits wide = stream.wideParenBits(d);
                // A mask of the low WIDE_NEAR_BITS - 64 bits. The high word is compared only that
                // far; the bits above the mask may hold anything.
                constexpr std::uint64_t HIGH_KNOWN =
                    (std::uint64_t{1} << (DrawStream::WIDE_NEAR_BITS - 64)) - 1;
                ASSERT_EQ(wide.low, stream.parenBits(d)) << "draw " << n;
                // The high word starts 64 draws after d, where the low word ends.
                ASSERT_EQ(wide.high & HIGH_KNOWN, stream.parenBits(d + 64) & HIGH_KNOWN);
                // A number names a draw for longer than its index does: indexOf turns it back into
                // the index where the draw is now, or into a negative value once the draw is gone.
                numbers.push_back(stream.numberOf(d));
                ASSERT_EQ(stream.indexOf(numbers.back()), d);
                // Every earlier draw is where its number says, or no longer held.
                if (n % 97 == 0) {
                    // Looks back over at most 2000 draws, and only on every 97th draw to keep the
                    // test short. At draw 2910 it checks numbers 910 to 2909.
                    for (int m = std::max(0, n - 2000); m < n; ++m) {
                        const int at = stream.indexOf(numbers[m]);
                        if (at < 0) {
                            ++dropped;
                            continue;
                        }
                        ++found;
                        ASSERT_EQ(stream.draw(at), draws[m]) << "draw " << m << " at draw " << n;
                    }
                }
                // Looking at a draw does not take it; only this moves the stream on. The position
                // is asked for anew on each turn instead of being counted here, because n is not
                // an index into the stream's buffer.
                stream.moveTo(d + 1);
            }
            // Both outcomes must have occurred. With none found the comparison of old draws never
            // ran, and with none dropped the buffer was never seen to let go of a draw.
            EXPECT_GT(found, 0);
            EXPECT_GT(dropped, 0);
            // A new seed drops every number taken before it.
            const std::uint32_t last = numbers.back();
            // The same seed is given again, so the same draws come back. Even so, a number taken
            // before must not be matched to them.
            stream.seed(seed);
            EXPECT_EQ(stream.indexOf(last), -1);
            // The parenthesis runs from every draw, against the pool.
            DrawStream runs(generator.pool);
            runs.seed(seed);
            // A run is counted up to 64 draws ahead, so the start stops early enough to stay
            // inside the recorded draws: the last start is 4935, and the furthest draw read from
            // it is 4998.
            for (int n = 0; n + 64 < 5000; ++n) {
                // Counts the draws from n on that pick a parenthesis of either kind, stopping at
                // 64, which is also the longest run parenRun is expected to report.
                int expected = 0;
                while (expected < 64 && (generator.pool[draws[n + expected] % 100] == '(' ||
                                         generator.pool[draws[n + expected] % 100] == ')'))
                    ++expected;
                ASSERT_EQ(runs.parenRun(runs.position()), expected) << "draw " << n;
                runs.moveTo(runs.position() + 1);
            }
        }
    }
}

TEST(DrawStream, PoolOfAnotherLayoutMarksItsOwnParenthesisSlots) {
    // Parentheses among the other slots, and last but not by turns.
    char mixed[101] = {};
    // One character more than the 100 slots, so both pools end in a zero.
    char grouped[101] = {};
    for (int s = 0; s < 100; ++s) {
        // Mixed repeats the four symbols, so every second pair of slots is parentheses: 0 and 1, 4
        // and 5, and so on. Grouped has x in slots 0 to 49, the opening ones in 50 to 79 and the
        // closing ones in 80 to 99, so a slot being odd or even says nothing about which kind it
        // is.
        mixed[s] = "()x7"[s % 4];
        grouped[s] = s < 50 ? 'x' : s < 80 ? '(' : ')';
    }
    for (const char* pool : {static_cast<const char*>(mixed), static_cast<const char*>(grouped)}) {
        for (const DrawStream::Fill fill : fills()) {
            const FillGuard guard(fill);
            DrawStream stream(pool);
            stream.setCloseBits(true);
            stream.seed(99);
            RandomSource random;
            random.seed(99);
            for (int n = 0; n < 3000; ++n) {
                const int d = stream.position();
                // The expected symbol is looked up directly in the pool, with no use of the bits
                // under test.
                const char symbol = pool[random.next() % 100];
                const bool paren = symbol == '(' || symbol == ')';
                ASSERT_EQ(stream.parenBits(d) & 1u, paren ? 1u : 0u)
                    << nameOf(fill) << ", draw " << n;
                ASSERT_EQ(stream.nearCloseBits(d) & 1u, symbol == ')' ? 1u : 0u)
                    << nameOf(fill) << ", draw " << n;
                stream.moveTo(d + 1);
            }
        }
    }
}

// Expressions are compared as C strings, so bytes left after the terminator do not count.
bool sameInstructions(const Instruction& plain, const Instruction& drawn) {
    return plain.kind == drawn.kind && plain.variable == drawn.variable &&
           plain.comparison == drawn.comparison && plain.inputVariable == drawn.inputVariable &&
           plain.jumpTarget == drawn.jumpTarget &&
           std::strcmp(plain.expression, drawn.expression) == 0;
}

// Whether two codes hold the same operations, registers and result.
bool sameCode(const ExpressionCode& a, const ExpressionCode& b) {
    // The counts are compared first because the steps below use the counts of one code to read
    // both.
    if (a.form != b.form || a.result != b.result || a.operationCount != b.operationCount ||
        a.registerCount != b.registerCount)
        return false;
    if (std::memcmp(a.operations, b.operations,
                    sizeof(ExpressionCode::Operation) * a.operationCount) != 0)
        return false;
    // Registers 0 and 1 are left out. The others are compared by their bits, so 0.0 and -0.0
    // differ, while a NaN equals a NaN of the same bits.
    for (int r = 2; r < a.registerCount; ++r)
        if (std::bit_cast<std::uint32_t>(a.registers[r]) !=
            std::bit_cast<std::uint32_t>(b.registers[r]))
            return false;
    return true;
}

// A short expression the generator made must give the values of its text.
void checkShortExpression(const ShortExpression& expression, const char* text, int& shorts) {
    // An expression without a short shape is no failure here. The callers compare the shorts count
    // or the shape with what they expect.
    if (expression.shape == ShortExpression::Shape::None) return;
    ++shorts;
    ExpressionCode code;
    ASSERT_TRUE(tolvane::testing::codeFromText(code, text)) << text;
    // Zero brings out divisions by x that fail, and 1e20 overflows a float as soon as it is
    // squared.
    for (const float x : {0.0f, -1.0f, 3.0f, 0.5f, 1e20f}) {
        const ExpressionCode::Value expected = code.valueAt(x, 0.0f);
        const ExpressionCode::Value actual = expression.valueAt(x);
        ASSERT_EQ(actual.failed, expected.failed) << text;
        // After a failure only the flag has to agree; the value that comes with it is not
        // compared.
        if (!expected.failed) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(actual.value),
                      std::bit_cast<std::uint32_t>(expected.value))
                << text << " at " << x;
        }
    }
}

// Programs and mutations as the search makes them, both ways, for every settings case.
TEST(DrawnGenerator, TakesTheDrawsOfProgramGenerate) {
    // Three generators go through the same draws. The program writes texts and is the reference,
    // drawn builds instructions directly, and skipping first passes over the draws and decodes
    // them later from what it kept. The states are compared at the end of each round, so one draw
    // too many or too few shows up even where the instructions happen to agree.
    for (const DrawStream::Fill fill : fills()) {
        const FillGuard guard(fill);
        for (const GenerationSettings& settings : SETTINGS_CASES) {
            SCOPED_TRACE(nameOf(fill) + ", length " + std::to_string(settings.expressionLength) +
                         ", parentheses " + std::to_string(settings.parenShare));
            auto program = std::make_unique<Program>();
            // The program's pool is filled by hand and must match the settings, which the other
            // two generators get through their constructors. The arguments go digits, x,
            // parentheses.
            program->generator.fillPool(settings.digitShare, settings.xSymbolShare,
                                        settings.parenShare);
            DrawnGenerator drawn(settings);
            // Instruction slots count from 1, so the arrays need one more element and element 0
            // stays unused.
            std::vector<DrawnInstruction> instructions(PROGRAM_CAPACITY + 1);
            std::vector<ShortExpression> expressions(PROGRAM_CAPACITY + 1);
            // The same draws skipped over, as the search takes them, and decoded after.
            DrawnGenerator skipping(settings);
            std::vector<InstructionDraws> kept(PROGRAM_CAPACITY + 1);
            std::vector<DrawnInstruction> decoded(PROGRAM_CAPACITY + 1);
            std::vector<ShortExpression> decodedExpressions(PROGRAM_CAPACITY + 1);
            auto fromDraws = std::make_unique<ExpressionCode>();
            auto fromExpressionState = std::make_unique<ExpressionCode>();
            int capped = 0; // texts that reached the cap of open groups
            int shorts = 0; // texts in a short shape
            for (std::uint32_t seed = 0; seed < 60; ++seed) {
                RandomSource random;
                // The product wraps at 32 bits and spreads the seeds out: 0 stays 0, 1 gives
                // 2654435761 and 2 gives 1013904226. All three generators must get the same value.
                random.seed(seed * 2654435761u);
                drawn.seed(seed * 2654435761u);
                skipping.seed(seed * 2654435761u);
                // Nothing is seeded again between rounds, so each round goes on from the state the
                // last one left.
                for (int round = 0; round < 8; ++round) {
                    const bool randomSize = round % 2 == 0;
                    // Sizes run from 1 to 60: round 3 with seed 20 gives 1 + 71 % 60 = 12. Even
                    // rounds treat the size as a bound to draw under, odd rounds as the exact
                    // count.
                    const int size = 1 + (round * 17 + static_cast<int>(seed)) % 60;
                    program->generate(randomSize, size, settings, random);
                    const int count = testing::generateDrawnProgram(
                        drawn, randomSize, size, instructions.data(), expressions.data());
                    ASSERT_EQ(count, program->count);
                    // A mutation: the slot draw, then one instruction.
                    const int slot = random.next() % count + 1;
                    // This overwrites an instruction the program already had. The comparisons
                    // below therefore see the mutated one in this slot, so the other two
                    // generators have to replace theirs as well.
                    program->generateInstruction(slot, count, settings, random);
                    const DrawDivisor slots(count);
                    ASSERT_EQ(drawn.next(slots) + 1, slot);
                    drawn.generateInstruction(instructions[slot], expressions[slot], slots);

                    const int clamped = std::clamp(size, 1, PROGRAM_CAPACITY);
                    // A random size costs one draw and a fixed size costs none, so next is called
                    // only in the first case.
                    ASSERT_EQ(randomSize ? skipping.next(DrawDivisor(clamped)) + 1 : clamped,
                              count);
                    const bool anyAssignsY =
                        skipping.skipInstructions(1, count, kept.data(), [](int) {});
                    // Must be checked before the mutation below, which replaces the kept draws of
                    // one slot and can change the answer.
                    ASSERT_EQ(anyAssignsY,
                              std::any_of(kept.begin() + 1, kept.begin() + count + 1,
                                          [](const InstructionDraws& d) { return d.assignsY; }));
                    ASSERT_EQ(skipping.next(slots) + 1, slot);
                    ASSERT_EQ(skipping.skipInstructions(slot, slot, kept.data(), [](int) {}),
                              kept[slot].assignsY);
                    // The decoding below must leave this state as it is, because the next round
                    // takes its draws from here.
                    ASSERT_EQ(skipping.state(), random.state()) << "seed " << seed;

                    for (int k = 1; k <= count; ++k) {
                        const Instruction& plain = program->instructions[k];
                        ASSERT_TRUE(sameInstructions(plain, drawn.instruction(instructions[k])))
                            << "seed " << seed << " slot " << k << ": " << plain.expression;
                        skipping.decodeInstruction(kept[k], slots, decoded[k],
                                                   decodedExpressions[k]);
                        // Read from the buffer or by jump-ahead, the same.
                        DrawnInstruction fromState;
                        ShortExpression fromStateExpression;
                        skipping.decodeInstructionFromState(kept[k], slots, fromState,
                                                            fromStateExpression);
                        ASSERT_TRUE(sameInstructions(plain, skipping.instruction(fromState)));
                        // The whole object is compared byte for byte, so both ways of decoding
                        // must also leave the same bytes in parts that the shape does not use.
                        ASSERT_EQ(std::memcmp(&fromStateExpression, &decodedExpressions[k],
                                              sizeof(ShortExpression)),
                                  0);
                        DrawnInstruction withStep;
                        RunStep step;
                        // Decodes the same draws a third way, into a step ready to run. Its
                        // expression must match the decoded one, and the step must equal the one
                        // built from the plain instruction's fields.
                        skipping.decodeAnyInstruction(kept[k], slots, withStep, step);
                        ASSERT_EQ(std::memcmp(&step.expression, &decodedExpressions[k],
                                              sizeof(ShortExpression)),
                                  0);
                        ASSERT_TRUE(step == runStepOf(plain.kind, plain.variable, plain.comparison,
                                                      plain.inputVariable, plain.jumpTarget))
                            << plain.expression;
                        // Compiled from the kept draws (from the buffer where it
                        // holds them), the code made from the expression's state.
                        const bool built = skipping.compile(kept[k], *fromDraws);
                        ASSERT_EQ(built,
                                  skipping.compile(DrawnGenerator::expressionStateOf(kept[k]),
                                                   *fromExpressionState))
                            << plain.expression;
                        // When compile refuses an expression, only the two refusals have to agree;
                        // what is left in the code objects is not looked at.
                        if (built) {
                            ASSERT_TRUE(sameCode(*fromDraws, *fromExpressionState))
                                << plain.expression;
                        }
                        ASSERT_TRUE(sameInstructions(plain, skipping.instruction(decoded[k])))
                            << "kept, seed " << seed << " slot " << k << ": " << plain.expression;
                        // The flag is true just for an instruction of kind S on variable Y; this
                        // is what the any_of above adds up.
                        ASSERT_EQ(kept[k].assignsY, plain.kind == 'S' && plain.variable == 'Y');
                        ASSERT_EQ(decodedExpressions[k].shape, expressions[k].shape);
                        // Every text of one or two operators has a short shape, whatever
                        // its parentheses and its length bound; no other text has.
                        const auto operators = std::count_if(
                            plain.expression, plain.expression + std::strlen(plain.expression),
                            [](char c) { return c == '+' || c == '-' || c == '*' || c == '/'; });
                        // Tested in both directions: x+3*x has two operators and must have a
                        // shape, while x+3*x-7 has three and must have none.
                        ASSERT_EQ(expressions[k].shape != ShortExpression::Shape::None,
                                  operators <= 2)
                            << plain.expression;
                        if (expressions[k].shape != ShortExpression::Shape::None) {
                            ASSERT_EQ(std::memcmp(&decodedExpressions[k], &expressions[k],
                                                  sizeof(ShortExpression)),
                                      0)
                                << plain.expression;
                        }
                        checkShortExpression(expressions[k], plain.expression, shorts);
                        const std::string text = plain.expression;
                        if (std::count(text.begin(), text.end(), '(') >=
                            ExpressionGenerator::MAX_OPEN_GROUPS)
                            ++capped;
                    }
                    ASSERT_EQ(drawn.state(), random.state()) << "seed " << seed;
                }
            }
            // Guards against a test that passes without reaching the case it is there for: pools
            // with this many parentheses must have produced some texts counted as capped.
            if (settings.parenShare >= 80) {
                EXPECT_GT(capped, 0);
            }
            // Bounds up to 3 give only texts of one or two operators.
            if (settings.expressionLength <= 3 && settings.parenShare < 90) {
                EXPECT_GT(shorts, 1000);
            }
        }
    }
}

// Builds each expression twice from one state, once through its text and the text compiler and
// once straight from the draws. The two must accept the same expressions and produce the same
// operations, registers and values.
TEST(DrawnGenerator, CompilesFromTheDrawsWhatTheTextCompilerBuilds) {
    const float probes[] = {0.0f, -0.0f, 1.0f, 3.0f, -7.0f, 0.1f, 1e30f, -1e-30f};
    int taken = 0;
    int refused = 0;
    for (const GenerationSettings& settings : SETTINGS_CASES) {
        DrawnGenerator drawn(settings);
        RandomSource random;
        random.seed(
            static_cast<std::uint32_t>(settings.expressionLength * 7 + settings.parenShare));
        for (int n = 0; n < 3000; ++n) {
            // The state is read before the draw, and the source moves on by a single draw each
            // time. Successive expressions thus start one draw apart and share most of their
            // draws.
            const std::uint32_t state = random.state();
            random.next();
            const std::string text = drawn.expressionText(state);
            SCOPED_TRACE("text " + text);
            auto viaText = std::make_unique<ExpressionCode>();
            auto viaDraws = std::make_unique<ExpressionCode>();
            const bool textTaken = tolvane::testing::codeFromText(*viaText, text.c_str());
            const bool drawsTaken = drawn.compile(state, *viaDraws);
            // A refusal is a result too: the drawn way may not accept what the text compiler turns
            // down, nor the reverse.
            ASSERT_EQ(drawsTaken, textTaken);
            if (!textTaken) {
                ++refused;
                continue;
            }
            ++taken;
            ASSERT_EQ(viaDraws->form, viaText->form);
            ASSERT_EQ(viaDraws->result, viaText->result);
            ASSERT_EQ(viaDraws->operationCount, viaText->operationCount);
            ASSERT_EQ(viaDraws->registerCount, viaText->registerCount);
            ASSERT_EQ(std::memcmp(viaDraws->operations, viaText->operations,
                                  sizeof(ExpressionCode::Operation) * viaText->operationCount),
                      0);
            for (int r = 2; r < viaText->registerCount; ++r)
                ASSERT_TRUE(sameFloat(viaDraws->registers[r], viaText->registers[r]));
            for (const float x : probes) {
                // The probes are run even though the codes are already known to be equal, so the
                // registers the loop above skips are covered through the values.
                const ExpressionCode::Value a = viaDraws->valueAt(x, 0.0f);
                const ExpressionCode::Value b = viaText->valueAt(x, 0.0f);
                ASSERT_EQ(a.failed, b.failed);
                ASSERT_TRUE(sameFloat(a.value, b.value));
            }
        }
    }
    // Both outcomes must have been met, or the comparison proves little.
    EXPECT_GT(taken, 10000);
    EXPECT_GT(refused, 100);
}

class Recorder : public ImprovementSink {
  public:
    // The listing is copied into the entry, so the entry does not depend on the pointer after the
    // call returns. The first argument is not recorded.
    void improvement(int, int attempt, float score, const char* listing) override {
        entries.push_back(std::to_string(attempt) + " " + std::to_string(score) + "\n" + listing);
    }
    std::vector<std::string> entries;
};

// The equivalence tests check the search with the best fill against the plain
// loop; this checks the plain fill against the best.
TEST(DrawStream, ScalarFillGivesTheSearchTheSameImprovements) {
    // Without a vector fill both searches below would use the scalar one, and the comparison would
    // show nothing.
    if (!DrawStream::vectorFillAvailable()) GTEST_SKIP() << "only the scalar fill here";
    ExperimentSettings settings;
    settings.attemptsPerStage = 4000;
    const TargetSeries series = parseTargetSeries(settings);
    for (const int size : {5, 30, 60}) {
        Recorder scalar;
        Recorder vector;
        {
            // The inner block matters: the guard dies at its end and sets the fill back to Best
            // before the second search starts.
            const FillGuard guard(DrawStream::Fill::Scalar);
            StageSearch(settings, series).run(size, 31337, scalar);
        }
        StageSearch(settings, series).run(size, 31337, vector);
        // Two empty lists would be equal as well, so at least one improvement is required.
        EXPECT_FALSE(vector.entries.empty());
        EXPECT_EQ(scalar.entries, vector.entries) << "stage " << size;
    }
}

} // namespace
} // namespace tolvane
