// Throughput of the engine's hot operations. Every figure is items per second:
// attempts of the search loop, interpreter steps, compiles, evaluations, random
// draws and generated programs. All inputs come from fixed seeds, so two builds
// time the same work.
//
// BM_Search* time the paths the search runs (drawn generation, short
// expressions, straight-line code, the traced run); BM_Plain* time the plain
// operations of the model that the equivalence tests compare them with.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw_stream.hpp"
#include "engine/drawn_generator.hpp"
#include "engine/short_expression.hpp"
#include "engine/traced_run.hpp"
#include "expression/compiled_expression.hpp"
#include "generation/expression_generator.hpp"
#include "generation/random_source.hpp"
#include "model/experiment.hpp"
#include "program/interpreter.hpp"
#include "program/program.hpp"
#include "program/target_series.hpp"
#include "search/stage_search.hpp"
#include "support/compiled_code.hpp"
#include "support/drawn_programs.hpp"
#include "support/text_code.hpp"

namespace {

using namespace tolvane;

constexpr std::uint32_t SEARCH_SEED = 0;
constexpr std::int32_t SEARCH_ATTEMPTS = 4000;
constexpr int PROGRAMS_PER_SET = 64;
constexpr int EXPRESSIONS_PER_SET = 256;
constexpr int COMPILED_PER_SET = 64;
constexpr int DRAWS_PER_ITERATION = 4096;

// Takes the improvements and drops them; the count keeps the work observable.
class DiscardingSink final : public ImprovementSink {
  public:
    void improvement(int, int, float score, const char* listing) override {
        ++count;
        benchmark::DoNotOptimize(score);
        benchmark::DoNotOptimize(listing);
    }
    std::int64_t count = 0;
};

// A program ready to run, as the search prepares one: pool filled, step limit set.
std::unique_ptr<Program> makeProgram() {
    auto program = std::make_unique<Program>();
    program->generator.fillPool(POOL_DIGIT_SLOTS, POOL_X_SLOTS, POOL_PAREN_SLOTS);
    program->stepLimit = STEP_LIMIT;
    return program;
}

// Expression texts as the instruction generator makes them.
std::vector<std::string> generatedExpressions(int count, std::uint32_t seed) {
    ExpressionGenerator generator;
    generator.fillPool(POOL_DIGIT_SLOTS, POOL_X_SLOTS, POOL_PAREN_SLOTS);
    RandomSource random;
    random.seed(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        generator.generate(GENERATION_SETTINGS.expressionLength, GENERATION_SETTINGS.xSymbolShare,
                           GENERATION_SETTINGS.digitShare, random);
        texts.emplace_back(generator.text);
    }
    return texts;
}

// The first `SEARCH_ATTEMPTS` attempts of one stage, restarts and mutations alike.
// The second argument makes the draws plainly (0), with the widest vector
// unit (1) or with AVX2 (2).
DrawStream::Fill fillOf(std::int64_t argument);
void BM_SearchAttempts(benchmark::State& state) {
    const int stageSize = static_cast<int>(state.range(0));
    DrawStream::setFill(fillOf(state.range(1)));
    ExperimentSettings settings;
    settings.attemptsPerStage = SEARCH_ATTEMPTS;
    const TargetSeries series = parseTargetSeries(settings);
    const auto stage = std::make_unique<StageSearch>(settings, series);
    DiscardingSink sink;

    std::int64_t attempts = 0;
    for (auto _ : state) {
        const StageOutcome summary = stage->run(stageSize, SEARCH_SEED, sink);
        attempts += summary.attempts;
        benchmark::DoNotOptimize(summary.bestScore);
    }
    state.SetItemsProcessed(attempts);
    state.counters["improvements"] =
        static_cast<double>(sink.count) / static_cast<double>(state.iterations());
    DrawStream::setFill(DrawStream::Fill::Best);
}
BENCHMARK(BM_SearchAttempts)->ArgsProduct({{5, 30, 60}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The same attempts searched by each strategy (the second argument: 0
// alternate, 1 restart, 2 climb, 3 gp), for their time per attempt side by side.
void BM_SearchStrategy(benchmark::State& state) {
    const int stageSize = static_cast<int>(state.range(0));
    ExperimentSettings settings;
    settings.attemptsPerStage = SEARCH_ATTEMPTS;
    settings.search.strategy = STRATEGIES[state.range(1)];
    const TargetSeries series = parseTargetSeries(settings);
    const auto stage = std::make_unique<StageSearch>(settings, series);
    DiscardingSink sink;

    std::int64_t attempts = 0;
    for (auto _ : state) {
        const StageOutcome summary = stage->run(stageSize, SEARCH_SEED, sink);
        attempts += summary.attempts;
        benchmark::DoNotOptimize(summary.bestScore);
    }
    state.SetItemsProcessed(attempts);
    state.SetLabel(std::string(strategyName(settings.search.strategy)));
}
BENCHMARK(BM_SearchStrategy)
    ->ArgsProduct({{5, 30, 60}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// Program::run over the series inputs for random programs of 1 to N instructions
// (as restarts make them), compiled once. The steps each run executes are counted
// up front by the interpreter itself with a counting evaluation.
void BM_PlainProgramRun(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const TargetSeries series = parseTargetSeries(ExperimentSettings{});
    std::vector<float> inputs;
    for (int i = 0; i < series.pairCount(); ++i)
        inputs.push_back(static_cast<float>(series.inputs[i]));

    std::vector<std::unique_ptr<Program>> programs;
    std::int64_t stepsPerPass = 0;
    for (int p = 0; p < PROGRAMS_PER_SET; ++p) {
        auto program = makeProgram();
        RandomSource random;
        random.seed(static_cast<std::uint32_t>(size * 1000 + p));
        program->generate(RANDOM_SIZE, size, GENERATION_SETTINGS, random);
        program->compileAll();
        for (const float input : inputs) {
            std::int64_t steps = 0;
            const float counted =
                runInstructions(program->instructions.data(), program->count, program->stepLimit,
                                input, [&](int k, float x) {
                                    ++steps;
                                    CompiledExpression& expression = program->compiled[k];
                                    const float value = expression.evaluate(x, 0.0f);
                                    return ExpressionValue{value, expression.error != 0};
                                });
            // The count is only meaningful if Program::run takes the same path.
            if (std::bit_cast<std::uint32_t>(counted) !=
                std::bit_cast<std::uint32_t>(program->run(input))) {
                state.SkipWithError("Program::run differs from the counting interpreter");
                return;
            }
            stepsPerPass += steps;
        }
        programs.push_back(std::move(program));
    }

    for (auto _ : state) {
        for (auto& program : programs) {
            for (const float input : inputs)
                benchmark::DoNotOptimize(program->run(input));
        }
    }
    state.SetItemsProcessed(stepsPerPass * static_cast<std::int64_t>(state.iterations()));
    state.counters["steps/run"] =
        static_cast<double>(stepsPerPass) / static_cast<double>(programs.size() * inputs.size());
}
BENCHMARK(BM_PlainProgramRun)->Arg(5)->Arg(30)->Arg(60);

// CompiledExpression::compile of generated texts. compile normalises its text in
// place, so each one is copied into a scratch buffer first (the copy is timed too).
void BM_PlainCompile(benchmark::State& state) {
    const std::vector<std::string> texts = generatedExpressions(EXPRESSIONS_PER_SET, 1);
    auto record = std::make_unique<CompiledExpression>();
    char buffer[EXPRESSION_TEXT_SIZE];

    for (auto _ : state) {
        for (const std::string& text : texts) {
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            benchmark::DoNotOptimize(record->compile(buffer, 0.0f, 0.0f));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(texts.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainCompile);

// CompiledExpression::evaluate of generated expressions, each at every series input.
void BM_PlainEvaluate(benchmark::State& state) {
    const std::vector<std::string> texts = generatedExpressions(COMPILED_PER_SET, 2);
    std::vector<std::unique_ptr<CompiledExpression>> records;
    char buffer[EXPRESSION_TEXT_SIZE];
    for (const std::string& text : texts) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        records.push_back(std::make_unique<CompiledExpression>());
        records.back()->compile(buffer, 0.0f, 0.0f);
    }
    const TargetSeries series = parseTargetSeries(ExperimentSettings{});
    std::vector<float> inputs;
    for (int i = 0; i < series.pairCount(); ++i)
        inputs.push_back(static_cast<float>(series.inputs[i]));

    for (auto _ : state) {
        for (auto& record : records) {
            for (const float x : inputs)
                benchmark::DoNotOptimize(record->evaluate(x, 0.0f));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(records.size() * inputs.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainEvaluate);

void BM_PlainRandomNext(benchmark::State& state) {
    RandomSource random;
    random.seed(SEARCH_SEED);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < DRAWS_PER_ITERATION; ++i)
            sum += random.next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(DRAWS_PER_ITERATION * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainRandomNext);

// Program::generate as a restart calls it: a random size of 1 to N instructions.
void BM_PlainProgramGenerate(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    auto program = makeProgram();
    RandomSource random;
    random.seed(SEARCH_SEED);
    std::int64_t instructions = 0;
    for (auto _ : state) {
        program->generate(RANDOM_SIZE, size, GENERATION_SETTINGS, random);
        instructions += program->count;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainProgramGenerate)->Arg(5)->Arg(30)->Arg(60);

// ---- The search's own paths ----

// The block fill of the draw stream by a benchmark argument: plain (0), the
// widest vector unit (1, AVX-512 where the CPU has it) or AVX2 (2).
DrawStream::Fill fillOf(std::int64_t argument) {
    return argument == 0   ? DrawStream::Fill::Scalar
           : argument == 2 ? DrawStream::Fill::Avx2
                           : DrawStream::Fill::Best;
}
void setFill(const benchmark::State& state) {
    DrawStream::setFill(fillOf(state.range(0)));
}

// The generator states at which the expressions of drawn instructions begin.
std::vector<std::uint32_t> expressionStates(int count, std::uint32_t seed) {
    DrawnGenerator generator(GENERATION_SETTINGS);
    generator.seed(seed);
    std::vector<std::uint32_t> states;
    const DrawDivisor jumps(30);
    ShortExpression expression;
    while (static_cast<int>(states.size()) < count)
        states.push_back(testing::drawnInstruction(generator, jumps, expression).expressionState);
    return states;
}

// Draws taken one by one from the stream, as the search takes them.
void BM_SearchDraws(benchmark::State& state) {
    setFill(state);
    ExpressionGenerator pool;
    pool.fillPool(POOL_DIGIT_SLOTS, POOL_X_SLOTS, POOL_PAREN_SLOTS);
    DrawStream stream(pool.pool);
    stream.seed(SEARCH_SEED);
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < DRAWS_PER_ITERATION; ++i) {
            const int d = stream.position();
            sum += stream.draw(d);
            stream.moveTo(d + 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(DRAWS_PER_ITERATION * static_cast<std::int64_t>(state.iterations()));
    DrawStream::setFill(DrawStream::Fill::Best);
}
BENCHMARK(BM_SearchDraws)->Arg(0)->Arg(1)->Arg(2);

// Programs of 1 to N drawn instructions, as a restart makes them: every draw
// of Program::generate, no expression text.
void BM_SearchGenerate(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    DrawnGenerator generator(GENERATION_SETTINGS);
    generator.seed(SEARCH_SEED);
    std::vector<DrawnInstruction> instructions(PROGRAM_CAPACITY + 1);
    std::vector<ShortExpression> expressions(PROGRAM_CAPACITY + 1);
    std::int64_t made = 0;
    for (auto _ : state) {
        made += testing::generateDrawnProgram(generator, RANDOM_SIZE, size, instructions.data(),
                                              expressions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(made), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchGenerate)->Arg(5)->Arg(30)->Arg(60);

// Programs of 1 to N instructions skipped over as a restart takes them: every
// draw of Program::generate, each instruction kept as its draws, as the
// search keeps the instructions that its runs may never execute. Most of a
// restart's instructions are only skipped: this times the chain of their
// lengths.
void BM_SearchSkip(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    DrawnGenerator generator(GENERATION_SETTINGS);
    generator.seed(SEARCH_SEED);
    std::vector<InstructionDraws> draws(PROGRAM_CAPACITY + 1);
    const DrawDivisor sizes(size);
    std::int64_t skipped = 0;
    for (auto _ : state) {
        const int count = generator.next(sizes) + 1;
        const bool assignsY = generator.skipInstructions(1, count, draws.data(), [](int) {});
        benchmark::DoNotOptimize(assignsY);
        benchmark::ClobberMemory();
        skipped += count;
    }
    state.SetItemsProcessed(skipped);
}
BENCHMARK(BM_SearchSkip)->Arg(5)->Arg(30)->Arg(60);

// ExpressionCode::compileText of generated texts: straight-line code from the text.
void BM_SearchCompileText(benchmark::State& state) {
    const std::vector<std::string> texts = generatedExpressions(EXPRESSIONS_PER_SET, 1);
    auto code = std::make_unique<ExpressionCode>();
    for (auto _ : state) {
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(tolvane::testing::codeFromText(*code, text.c_str()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(texts.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchCompileText);

// DrawnGenerator::compile: straight-line code from the draws of an expression,
// as the search builds the expressions that have no short shape.
void BM_SearchCompileDraws(benchmark::State& state) {
    const std::vector<std::uint32_t> states = expressionStates(EXPRESSIONS_PER_SET, 1);
    DrawnGenerator generator(GENERATION_SETTINGS);
    auto code = std::make_unique<ExpressionCode>();
    for (auto _ : state) {
        for (const std::uint32_t s : states)
            benchmark::DoNotOptimize(generator.compile(s, *code));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(states.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchCompileDraws);

std::vector<float> seriesInputs() {
    const TargetSeries series = parseTargetSeries(ExperimentSettings{});
    std::vector<float> inputs;
    for (int i = 0; i < series.pairCount(); ++i)
        inputs.push_back(static_cast<float>(series.inputs[i]));
    return inputs;
}

// ExpressionCode::valueAt of generated expressions, each at every series input.
void BM_SearchStraightLineEvaluate(benchmark::State& state) {
    const std::vector<std::string> texts = generatedExpressions(COMPILED_PER_SET, 2);
    std::vector<std::unique_ptr<ExpressionCode>> codes;
    for (const std::string& text : texts) {
        codes.push_back(std::make_unique<ExpressionCode>());
        tolvane::testing::codeFromText(*codes.back(), text.c_str());
    }
    const std::vector<float> inputs = seriesInputs();
    for (auto _ : state) {
        for (auto& code : codes) {
            for (const float x : inputs)
                benchmark::DoNotOptimize(code->valueAt(x, 0.0f));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(codes.size() * inputs.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchStraightLineEvaluate);

// ShortExpression::valueAt of the short expressions the generator makes.
void BM_SearchShortEvaluate(benchmark::State& state) {
    DrawnGenerator generator(GENERATION_SETTINGS);
    generator.seed(2);
    std::vector<ShortExpression> expressions;
    const DrawDivisor jumps(30);
    while (expressions.size() < COMPILED_PER_SET) {
        ShortExpression expression;
        testing::drawnInstruction(generator, jumps, expression);
        if (expression.shape != ShortExpression::Shape::None) expressions.push_back(expression);
    }
    const std::vector<float> inputs = seriesInputs();
    for (auto _ : state) {
        for (const ShortExpression& expression : expressions) {
            for (const float x : inputs)
                benchmark::DoNotOptimize(expression.valueAt(x));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(expressions.size() * inputs.size()) *
                            static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchShortEvaluate);

// runTraced over drawn programs of 1 to N instructions, with every code built
// up front: interpreter steps per second of the search's run.
void BM_SearchTracedRun(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    struct Decoded {
        RunStep steps[PROGRAM_CAPACITY + 1];
        ExpressionCode codes[PROGRAM_CAPACITY + 1];
        int count = 0;
    };
    const std::vector<float> inputs = seriesInputs();
    DrawnGenerator generator(GENERATION_SETTINGS);
    std::vector<DrawnInstruction> instructions(PROGRAM_CAPACITY + 1);
    std::vector<ShortExpression> expressions(PROGRAM_CAPACITY + 1);
    std::vector<std::unique_ptr<Decoded>> programs;
    // Steps without a short shape evaluate their built code; one too large fails.
    auto codeOf = [](Decoded& program) {
        return [&program](int k, const float* variables) {
            ExpressionCode& code = program.codes[k];
            if (code.form >= ExpressionCode::Form::TooLarge) return ExpressionValue{0.0f, true};
            const ExpressionCode::Value v = code.valueAt(variables[program.steps[k].input], 0.0f);
            return ExpressionValue{v.value, v.failed};
        };
    };
    std::int64_t stepsPerPass = 0;
    for (int p = 0; p < PROGRAMS_PER_SET; ++p) {
        generator.seed(static_cast<std::uint32_t>(size * 1000 + p));
        auto program = std::make_unique<Decoded>();
        program->count = testing::generateDrawnProgram(generator, RANDOM_SIZE, size,
                                                       instructions.data(), expressions.data());
        for (int k = 1; k <= program->count; ++k) {
            const DrawnInstruction& in = instructions[k];
            program->steps[k] = runStepOf(in.kind, in.variable, in.comparison, in.inputVariable,
                                          in.jumpTarget, expressions[k]);
            if (!generator.compile(in.expressionState, program->codes[k]))
                program->codes[k].form = ExpressionCode::Form::TooLarge;
        }
        // The steps of each run, counted by a traced run of the same program
        // with its texts, every step evaluated by the slow path.
        auto plain = makeProgram();
        plain->count = program->count;
        for (int k = 1; k <= program->count; ++k)
            plain->instructions[k] = generator.instruction(instructions[k]);
        plain->compileAll();
        std::vector<ExpressionCode> plainCodes(static_cast<std::size_t>(plain->count) + 1);
        std::vector<RunStep> plainSteps(static_cast<std::size_t>(plain->count) + 1);
        for (int k = 1; k <= plain->count; ++k) {
            const DrawnInstruction& in = instructions[k];
            plainCodes[static_cast<std::size_t>(k)] = testing::codeOf(plain->compiled[k]);
            plainSteps[static_cast<std::size_t>(k)] =
                runStepOf(in.kind, in.variable, in.comparison, in.inputVariable, in.jumpTarget);
        }
        for (const float input : inputs) {
            std::int64_t steps = 0;
            RunTrace counting;
            const float counted =
                runTraced(plainSteps.data(), plain->count, STEP_LIMIT, input, counting,
                          [&](int k, const float* variables) {
                              ++steps;
                              const ExpressionCode::Value v = testing::valueByCode(
                                  plainCodes[static_cast<std::size_t>(k)], plain->compiled[k],
                                  variables[plainSteps[static_cast<std::size_t>(k)].input], 0.0f);
                              return ExpressionValue{v.value, v.failed};
                          });
            RunTrace trace;
            const float traced = runTraced(program->steps, program->count, STEP_LIMIT, input, trace,
                                           codeOf(*program));
            if (std::bit_cast<std::uint32_t>(counted) != std::bit_cast<std::uint32_t>(traced)) {
                state.SkipWithError("runTraced differs from the counting interpreter");
                return;
            }
            stepsPerPass += steps;
        }
        programs.push_back(std::move(program));
    }
    for (auto _ : state) {
        for (auto& program : programs) {
            for (const float input : inputs) {
                RunTrace trace;
                benchmark::DoNotOptimize(runTraced(program->steps, program->count, STEP_LIMIT,
                                                   input, trace, codeOf(*program)));
            }
        }
    }
    state.SetItemsProcessed(stepsPerPass * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_SearchTracedRun)->Arg(5)->Arg(30)->Arg(60);

} // namespace
