// The search loop: scoring, improvements, stage bounds, and the report that a
// whole experiment writes, checked against programs rebuilt from its listings.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "experiment/run_experiment.hpp"
#include "model/experiment.hpp"
#include "model/stage.hpp"
#include "program/program.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/plain_search.hpp"
#include "support/program_builder.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using testing::assign;
using testing::Entry;
using testing::generatingProgram;
using testing::plainStage;
using testing::programOf;
using testing::RecordingSink;
using tolvane_test::expectedHeader;
using tolvane_test::readFile;
using tolvane_test::SEPARATOR_LINE;
using tolvane_test::separatorText;
using tolvane_test::splitLines;
using tolvane_test::startsWith;
using tolvane_test::TempFolder;

// The best score with which every stage starts: six nines.
constexpr float START_BEST = 999999.0f;

TargetSeries series(const char* inputs, const char* outputs) {
    TargetSeries result;
    result.parse(inputs, TargetSeries::INPUTS);
    result.parse(outputs, TargetSeries::OUTPUTS);
    return result;
}

const TargetSeries& builtInSeries() {
    static const TargetSeries builtIn = series(INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT);
    return builtIn;
}

std::string formatScore(float score) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return text;
}

// ---------------------------------------------------------------------------
// Scoring

TEST(ScoreProgram, ExamplesOverTheBuiltInSeries) {
    struct Case {
        const char* what;
        std::vector<Instruction> instructions;
        float expected;
    };
    // Outputs -1, 2, -3, ..., -13: Y = 0 misses by 1 + 2 + ... + 13 = 91;
    // Y = X misses each odd i by 2i (2 * 49 = 98); Y = -X each even i by 2i (2 * 42 = 84).
    const Case cases[] = {
        {"never assigns Y", {assign('Z', 'X', "x+1"), assign('W', 'Z', "x*2")}, 91.0f},
        {"Y = X", {assign('Y', 'X', "x")}, 98.0f},
        {"Y = -X", {assign('Y', 'X', "-x")}, 84.0f},
        {"Y = -X through W", {assign('W', 'X', "0-x"), assign('Y', 'W', "x")}, 84.0f},
        // |1/2 - out|: 0.5 + i for the seven odd i, i - 0.5 for the six even ones.
        {"Y = 1/2", {assign('Y', 'X', "1/2")}, 91.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = programOf(c.instructions);
        program->compileAll();
        EXPECT_EQ(scoreProgram(*program, builtInSeries()), c.expected);
    }
}

TEST(ScoreProgram, RoundsToFloatAfterEveryTerm) {
    // Y stays 0, so the terms are 16777216, 1 and 1. In float, 16777216 + 1
    // rounds back to 16777216 (ties to even) each time; summed in double and
    // rounded once, the total would be 16777218.
    auto program = programOf({assign('Z', 'X', "x")});
    program->compileAll();
    EXPECT_EQ(scoreProgram(*program, series("1,2,3,", "16777216,1,1,")), 16777216.0f);
}

TEST(ScoreProgram, PenaltyForOneInputOutweighsEveryOtherError) {
    // Y = X matches the series 1..13 exactly, but Z = 1/(X-4) divides by zero
    // for the input 4: that run yields PENALTY, 9999999, which misses 4 by 9999995.
    auto program = programOf({assign('Z', 'X', "1/(x-4)"), assign('Y', 'X', "x")});
    program->compileAll();
    const TargetSeries identity =
        series("1,2,3,4,5,6,7,8,9,10,11,12,13,", "1,2,3,4,5,6,7,8,9,10,11,12,13,");
    const float score = scoreProgram(*program, identity);
    EXPECT_EQ(score, 9999995.0f);
    EXPECT_FALSE(score < START_BEST);

    // Without the failing input the same program is perfect.
    EXPECT_EQ(scoreProgram(*program, series("1,2,3,5,", "1,2,3,5,")), 0.0f);
}

TEST(StageSearch, ProgramsThatFailAreNeverWritten) {
    // With a step limit of 0 every run fails at its first step. Over the one
    // pair 1 -> 0 every score is then PENALTY itself, and none beats 999999.
    ExperimentSettings settings;
    settings.stepLimit = 0;
    settings.attemptsPerStage = 2000;
    const TargetSeries onePair = series("1,", "0,");
    StageSearch run(settings, onePair);
    RecordingSink sink;
    for (int size : {5, 60}) {
        const StageOutcome summary = run.run(size, 12345, sink);
        EXPECT_EQ(summary.attempts, 2000);
        EXPECT_EQ(summary.improvements, 0);
    }
    EXPECT_TRUE(sink.entries.empty());
}

// ---------------------------------------------------------------------------
// One stage

TEST(StageSearch, TieIsNoImprovementAndMutationsStartFromTheEarlierBest) {
    // Ties are common (every program that leaves Y at 0 scores 91). Were a tie
    // written, or did it replace the best program, the stage's entries would
    // part from the plain search loop at the first tie.
    ExperimentSettings settings;
    settings.attemptsPerStage = 3000;
    StageSearch run(settings, builtInSeries());
    int ties = 0;
    for (std::uint32_t seed : {7u, 1797768000u}) {
        for (int size : {5, 20}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", stage " + std::to_string(size));
            RecordingSink sink;
            run.run(size, seed, sink);
            const std::vector<Entry> expected =
                plainStage(settings, builtInSeries(), size, seed, &ties);
            ASSERT_EQ(sink.entries.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(sink.entries[i].attempt, expected[i].attempt);
                EXPECT_EQ(sink.entries[i].score, expected[i].score);
                EXPECT_EQ(sink.entries[i].listing, expected[i].listing);
            }
        }
    }
    EXPECT_GT(ties, 0) << "no tie happened, so the test proves nothing";
}

TEST(StageSearch, AttemptsRiseAndScoresFallStrictly) {
    ExperimentSettings settings;
    settings.attemptsPerStage = 4000;
    StageSearch run(settings, builtInSeries());
    for (int size : {5, 15, 35, 60}) {
        SCOPED_TRACE("stage " + std::to_string(size));
        RecordingSink sink;
        const StageOutcome summary = run.run(size, 99, sink);
        ASSERT_FALSE(sink.entries.empty());
        for (std::size_t i = 0; i < sink.entries.size(); ++i) {
            const Entry& entry = sink.entries[i];
            EXPECT_EQ(entry.stageSize, size);
            EXPECT_GE(entry.attempt, 1);
            EXPECT_LE(entry.attempt, 4000);
            EXPECT_LT(entry.score, START_BEST);
            if (i == 0) continue;
            EXPECT_GT(entry.attempt, sink.entries[i - 1].attempt);
            EXPECT_LT(entry.score, sink.entries[i - 1].score);
        }
        EXPECT_EQ(summary.improvements, static_cast<int>(sink.entries.size()));
        EXPECT_EQ(summary.bestAttempt, sink.entries.back().attempt);
        EXPECT_EQ(summary.bestScore, sink.entries.back().score);
    }
}

int instructionLines(const std::string& listing) {
    int lines = 0;
    for (const std::string& line : splitLines(listing))
        lines += !line.empty() && line[0] >= '1' && line[0] <= '9';
    return lines;
}

TEST(StageSearch, NeverMakesAProgramLargerThanTheStage) {
    ExperimentSettings settings;
    settings.attemptsPerStage = 0;
    {
        // Without attempts the best program is the stage's first: exactly N instructions.
        StageSearch run(settings, builtInSeries());
        RecordingSink sink;
        for (int size : {5, 10, 60}) {
            run.run(size, 4242, sink);
            EXPECT_EQ(run.best().count, size);
        }
        EXPECT_TRUE(sink.entries.empty());
    }
    settings.attemptsPerStage = 3000;
    StageSearch run(settings, builtInSeries());
    for (int size : {5, 10, 25}) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("stage " + std::to_string(size) + ", seed " + std::to_string(seed));
            RecordingSink sink;
            run.run(size, seed, sink);
            ASSERT_FALSE(sink.entries.empty());
            for (const Entry& entry : sink.entries) {
                EXPECT_GE(instructionLines(entry.listing), 1);
                EXPECT_LE(instructionLines(entry.listing), size) << entry.listing;
            }
            EXPECT_EQ(run.best().count, instructionLines(sink.entries.back().listing));
            // The best copy keeps slots 1 to count of what it saves: a slot
            // above N still empty was never part of a best program.
            for (int slot = size + 1; slot <= PROGRAM_CAPACITY; ++slot)
                EXPECT_EQ(run.best().instructions[slot].expression[0], '\0') << "slot " << slot;
        }
    }
}

TEST(StageSearch, FirstEntryIsAttemptOneExactlyWhenTheFirstRestartBeatsTheInitialBest) {
    // Replays the draws: the stage's first program of exactly N instructions,
    // then attempt 1, a restart of 1 to N instructions.
    ExperimentSettings settings;
    settings.attemptsPerStage = 20;
    StageSearch run(settings, builtInSeries());
    int beaten = 0;
    int notBeaten = 0;
    char listing[LISTING_BUFFER_SIZE];
    for (int size : {5, 30, 60}) {
        for (std::uint32_t seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE("stage " + std::to_string(size) + ", seed " + std::to_string(seed));
            RecordingSink sink;
            run.run(size, seed, sink);

            RandomSource random;
            random.seed(seed);
            auto program = generatingProgram();
            program->generate(EXACT_SIZE, size, GENERATION_SETTINGS, random);
            program->generate(RANDOM_SIZE, size, GENERATION_SETTINGS, random);
            program->compileAll();
            const float score = scoreProgram(*program, builtInSeries());

            const bool firstIsAttemptOne = !sink.entries.empty() && sink.entries[0].attempt == 1;
            EXPECT_EQ(firstIsAttemptOne, score < START_BEST) << "restart score " << score;
            if (!firstIsAttemptOne) {
                ++notBeaten;
                continue;
            }
            ++beaten;
            program->writeListing(listing, sizeof listing);
            EXPECT_EQ(sink.entries[0].score, score);
            EXPECT_EQ(sink.entries[0].listing, listing);
        }
    }
    // Both outcomes must occur, or the test shows only half the rule.
    EXPECT_GT(beaten, 0);
    EXPECT_GT(notBeaten, 0);
}

// ---------------------------------------------------------------------------
// The report of a whole experiment

std::string makeReport(std::uint32_t seed, int attempts, const TempFolder& dir,
                       int stages = STAGE_COUNT) {
    ExperimentSettings settings;
    settings.attemptsPerStage = attempts;
    settings.stages = stages;
    RunOptions options;
    options.seed = seed;
    options.reportPath = dir.file("report.txt");
    const ExperimentResult result = runExperiment(settings, options);
    EXPECT_EQ(tolvane_test::failureText(result.failure), "");
    EXPECT_EQ(result.stages.size(), static_cast<std::size_t>(stages));
    return readFile(options.reportPath);
}

// Rebuilds one instruction from its listing line, "k: V = EXPR;" or
// "k: if( V c EXPR ) goto T;". The listing writes the input variable's letter
// for every x, and an expression holds no other letter; so the letters turn
// back into x and name the input variable.
bool rebuildInstruction(const std::string& line, int k, int count, Instruction& instruction) {
    const std::string label = std::to_string(k) + ": ";
    if (!startsWith(line, label) || line.back() != ';') return false;
    std::string body = line.substr(label.size(), line.size() - label.size() - 1);
    std::string expression;
    if (startsWith(body, "if( ")) {
        const std::size_t gotoAt = body.rfind(" ) goto ");
        if (body.size() < 9 || gotoAt == std::string::npos || body[5] != ' ' || body[7] != ' ')
            return false;
        instruction.kind = 'I';
        instruction.variable = body[4];
        instruction.comparison = body[6];
        expression = body.substr(8, gotoAt - 8);
        const std::string target = body.substr(gotoAt + 8);
        if (target.empty() || target.find_first_not_of("0123456789") != std::string::npos)
            return false;
        instruction.jumpTarget = std::stoi(target);
        if (instruction.jumpTarget >= count) return false; // generated targets are 0..count-1
        if (std::string("=<>!").find(instruction.comparison) == std::string::npos) return false;
    } else {
        if (body.size() < 5 || body.compare(1, 3, " = ") != 0) return false;
        instruction.kind = 'S';
        instruction.variable = body[0];
        expression = body.substr(4);
    }
    if (std::string("WXYZ").find(instruction.variable) == std::string::npos) return false;
    if (expression.size() < 5 || expression.size() > 45) return false;
    instruction.inputVariable = 'X';
    char letter = 0;
    for (char& c : expression) {
        if (c >= 'W' && c <= 'Z') {
            if (letter != 0 && c != letter) return false;
            letter = c;
            c = 'x';
        } else if (std::string("123456789()+-*/").find(c) == std::string::npos) {
            return false;
        }
    }
    if (letter != 0) instruction.inputVariable = letter;
    std::snprintf(instruction.expression, sizeof instruction.expression, "%s", expression.c_str());
    return true;
}

struct ParsedEntry {
    int stageSize;
    int attempt;
    std::string scoreText;
    float rescored;
};

// Reads the entries of one stage, rebuilding and rescoring each program.
std::vector<ParsedEntry> parseStage(const std::string& body, int stageSize) {
    std::vector<ParsedEntry> entries;
    const std::vector<std::string> lines = splitLines(body);
    std::size_t at = 0;
    auto fail = [&](const std::string& why) {
        ADD_FAILURE() << "stage " << stageSize << ", line " << at + 1 << ": " << why << ": '"
                      << (at < lines.size() ? lines[at] : "<end>") << "'";
        return entries;
    };
    const std::string scorePrefix = std::string("Aproximaci") + "\xF3" + "n: [";
    while (at < lines.size()) {
        ParsedEntry entry{};
        int size = 0;
        int consumed = 0;
        if (std::sscanf(lines[at].c_str(), "======= %d Instrucciones ======= [%d]%n", &size,
                        &entry.attempt, &consumed) != 2 ||
            lines[at] != "======= " + std::to_string(size) + " Instrucciones ======= [" +
                             std::to_string(entry.attempt) + "]")
            return fail("no attempt line");
        entry.stageSize = size;
        ++at;
        if (at >= lines.size() || !startsWith(lines[at], scorePrefix) || lines[at].back() != ']')
            return fail("no score line");
        entry.scoreText =
            lines[at].substr(scorePrefix.size(), lines[at].size() - scorePrefix.size() - 1);
        ++at;
        const char* head[] = {"float fSerVivo(float X)", "{", "float W=0, Y=0, Z=0;", ""};
        for (const char* expected : head) {
            if (at >= lines.size() || lines[at] != expected) return fail("listing head");
            ++at;
        }
        std::vector<std::string> instructionLines;
        while (at < lines.size() && lines[at] != "return Y;")
            instructionLines.push_back(lines[at++]);
        const char* tail[] = {"return Y;", "}", "", ""};
        for (const char* expected : tail) {
            if (at >= lines.size() || lines[at] != expected) return fail("listing tail");
            ++at;
        }

        const int count = static_cast<int>(instructionLines.size());
        if (count < 1 || count > stageSize)
            return fail("listing of " + std::to_string(count) + " instructions");
        auto program = generatingProgram();
        program->count = count;
        for (int k = 1; k <= count; ++k) {
            if (!rebuildInstruction(instructionLines[static_cast<std::size_t>(k - 1)], k, count,
                                    program->instructions[static_cast<std::size_t>(k)]))
                return fail("cannot read instruction line '" +
                            instructionLines[static_cast<std::size_t>(k - 1)] + "'");
        }
        program->compileAll();
        entry.rescored = scoreProgram(*program, builtInSeries());
        entries.push_back(entry);
    }
    return entries;
}

TEST(Report, EveryEntryRescoresToItsPrintedScore) {
    const int attempts = 3000;
    TempFolder dir;
    const std::string report = makeReport(20240611, attempts, dir);

    const std::string header = expectedHeader(attempts, STEP_LIMIT);
    ASSERT_TRUE(startsWith(report, header)) << report.substr(0, header.size());
    const std::string rest = report.substr(header.size());
    ASSERT_TRUE(startsWith(rest, separatorText()));

    // Between the separators: the entries of stage 5, 10, ..., 60.
    std::vector<std::string> bodies;
    for (std::size_t at = separatorText().size(), next;
         (next = rest.find(separatorText(), at)) != std::string::npos;
         at = next + separatorText().size()) {
        bodies.push_back(rest.substr(at, next - at));
        if (next + separatorText().size() == rest.size()) break;
    }
    ASSERT_EQ(bodies.size(), static_cast<std::size_t>(STAGE_COUNT));
    EXPECT_TRUE(rest.size() >= separatorText().size() &&
                rest.compare(rest.size() - separatorText().size(), separatorText().size(),
                             separatorText()) == 0)
        << "the report does not end with a separator";

    for (int stage = 0; stage < STAGE_COUNT; ++stage) {
        const int size = Stage::at(stage).size;
        SCOPED_TRACE("stage " + std::to_string(size));
        const std::vector<ParsedEntry> entries =
            parseStage(bodies[static_cast<std::size_t>(stage)], size);
        EXPECT_FALSE(entries.empty());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ParsedEntry& entry = entries[i];
            EXPECT_EQ(entry.stageSize, size);
            EXPECT_GE(entry.attempt, 1);
            EXPECT_LE(entry.attempt, attempts);
            EXPECT_EQ(entry.scoreText, formatScore(entry.rescored)) << "attempt " << entry.attempt;
            EXPECT_LT(entry.rescored, START_BEST);
            if (i == 0) continue;
            EXPECT_GT(entry.attempt, entries[i - 1].attempt);
            EXPECT_LT(entry.rescored, entries[i - 1].rescored);
        }
    }
}

// One separator before every stage and one after the last, which ends the
// file; no stage beyond the asked-for count.
TEST(Report, SeparatorsAreOneMoreThanTheStages) {
    struct Case {
        int stages;
        int attempts;
    };
    for (const Case& c : {Case{STAGE_COUNT, 500}, Case{3, 300}, Case{1, 300}}) {
        SCOPED_TRACE(std::to_string(c.stages) + " stages");
        TempFolder dir;
        const std::string report = makeReport(5, c.attempts, dir, c.stages);
        int separatorLines = 0;
        for (const std::string& line : splitLines(report))
            separatorLines += line == SEPARATOR_LINE;
        EXPECT_EQ(separatorLines, c.stages + 1);
        ASSERT_GE(report.size(), separatorText().size());
        EXPECT_EQ(report.substr(report.size() - separatorText().size()), separatorText());
        const Stage last = Stage::at(c.stages - 1);
        EXPECT_NE(report.find("======= " + std::to_string(last.size) + " Instrucciones ======= ["),
                  std::string::npos);
        EXPECT_EQ(
            report.find("======= " + std::to_string(last.next().size) + " Instrucciones ======= ["),
            std::string::npos);
    }
}

} // namespace
} // namespace tolvane
