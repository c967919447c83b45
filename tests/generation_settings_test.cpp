// The search under generation settings other than the fixed experiment's:
// every shortcut of the engine must give the plain loop's improvements and
// report, whatever the shares, the expression length and the symbol pool; a
// stage ends at its first score at most stopAt.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/experiment_values.hpp"
#include "experiment/report_text.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/run_options.hpp"
#include "model/stage.hpp"
#include "results/audit.hpp"
#include "results/report_reader.hpp"
#include "search/stage_search.hpp"
#include "support/failure_text.hpp"
#include "support/files.hpp"
#include "support/plain_search.hpp"
#include "support/report_text.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using testing::Entry;
using testing::plainStage;
using testing::RecordingSink;

// Both GenerationSettings tests walk the whole table, so a row added here is checked twice: entry
// by entry against the plain loop, then as a full report that is read back and audited. A new row
// must also find at least one program in the first test; the sole exemption there compares the
// generation text with "expression_length=200" character for character, so rewording that row
// would drop it.
struct SettingsCase {
    const char* what;
    const char* generation; // as --generation takes it
};

// Extremes of every field, and shares that do not add up to 100.
const SettingsCase SETTINGS_CASES[] = {
    {"no jumps", "if=0,assign=100"},
    {"only jumps", "if=100,assign=0"},
    {"one operator", "expression_length=1"},
    {"the shortest bound", "expression_length=0"},
    {"the longest expressions", "expression_length=200"},
    {"past the short shapes", "expression_length=6"},
    {"past straight-line code", "expression_length=30"},
    {"past a group's 20 operands", "expression_length=40"},
    {"no x symbols", "x_symbols=0,digits=67"},
    {"no digits", "digits=0,x_symbols=67"},
    {"no parentheses", "parentheses=0,x_symbols=50,digits=50"},
    {"mostly parentheses", "parentheses=90,x_symbols=4,digits=6,expression_length=3"},
    {"shares above 100", "w=0,x=0,y=100,z=0,eq=60,gt=60,lt=60,ne=0"},
    {"shares below 100", "if=10,assign=10,w=10,x=10,y=10,z=10,eq=5,gt=5,lt=5,ne=5"},
    {"the largest shares", "if=60,w=2147483647,x=2147483647,y=2147483647,eq=2147483647"},
    {"mixed", "if=80,assign=20,expression_length=3,x_symbols=60,parentheses=10,digits=30"},
    {"one pass at the cap of open groups",
     "parentheses=90,x_symbols=4,digits=6,expression_length=1"},
    {"groups of the first two operands",
     "expression_length=3,x_symbols=20,parentheses=60,digits=20"},
    {"two or three operators", "expression_length=4"},
    {"ten operators", "expression_length=10,parentheses=50,x_symbols=25,digits=25"},
};

// Starts from default settings and lets the option's own reader change the generation part. A
// function that returns a value cannot use ASSERT_, so a row the reader rejects marks the test
// failed and the caller carries on with whatever was read.
ExperimentSettings settingsOf(const SettingsCase& c) {
    ExperimentSettings settings;
    const auto problem = readGenerationText(c.generation, settings.generation);
    EXPECT_FALSE(problem) << c.generation << ": " << tolvane_test::failureText(problem);
    return settings;
}

// One StageSearch serves all six runs of a case (three sizes by two seeds), so anything a run
// leaves behind in it would show as a mismatch in a later one.
TEST(GenerationSettings, FastSearchFindsThePlainLoopsImprovements) {
    int entries = 0; // over all cases
    for (const SettingsCase& c : SETTINGS_CASES) {
        int found = 0;
        ExperimentSettings settings = settingsOf(c);
        // Set before the search is built from these settings. The attempts check below expects the
        // full 1500, so it holds only while the default stopAt ends none of these stages early.
        settings.attemptsPerStage = 1500;
        const TargetSeries series = parseTargetSeries(settings);
        // The settings and the series are declared before the search and so outlive it.
        auto run = std::make_unique<StageSearch>(settings, series);
        for (const int size : {5, 30, 60}) {
            // The second seed is above 2147483647, so a seed squeezed through a signed 32-bit type
            // would not go unnoticed.
            for (const std::uint32_t seed : {3u, 4000000001u}) {
                SCOPED_TRACE(std::string(c.what) + " (" + c.generation + "), size " +
                             std::to_string(size) + ", seed " + std::to_string(seed));
                // A fresh recorder for each run, as its whole list is compared.
                RecordingSink recorder;
                const StageOutcome summary = run->run(size, seed, recorder);
                EXPECT_EQ(summary.attempts, settings.attemptsPerStage);
                const std::vector<Entry> plain = plainStage(settings, series, size, seed);
                EXPECT_EQ(recorder.entries, plain);
                found += static_cast<int>(plain.size());
            }
        }
        // The settings find programs, or the comparison proves little; but
        // texts of the longest bound exceed the compiled record, so every run
        // of them fails.
        if (std::string(c.generation) != "expression_length=200")
            EXPECT_GT(found, 0) << c.what;
        else
            EXPECT_EQ(found, 0);
        entries += found;
    }
    // A floor on the sum, beside the one on each case: 20 cases of 6 runs make 120 runs, and the 6
    // of the longest bound must add nothing, so the other 114 have to yield more than 200 entries.
    EXPECT_GT(entries, 200);
}

// The report of the plain loop, text by text, as runExperiment writes it.
std::string plainReport(const ExperimentSettings& settings, std::uint32_t seed,
                        const std::string& path) {
    const TargetSeries series = parseTargetSeries(settings);
    ReportFile report(path);
    // A true value means a failed write, and || skips the separator once the header has failed.
    // With the separator after each stage, a report of 3 stages holds 4 of them, even where a
    // stage found nothing.
    EXPECT_FALSE(report.writeReportHeader(settings) || report.writeStageSeparator());
    for (int i = 0; i < settings.stages; ++i) {
        const int size = Stage::at(i).size;
        for (const Entry& e : plainStage(settings, series, size, seed))
            EXPECT_FALSE(tolvane_test::appendEntry(report, e.stageSize, e.attempt, e.score,
                                                   e.listing.c_str()));
        EXPECT_FALSE(report.writeStageSeparator());
    }
    // The report is still open here, so this relies on each write having reached the file before
    // the object is destroyed.
    return tolvane_test::readFile(path);
}

TEST(GenerationSettings, ReportsAreThePlainLoopsAndAuditExactly) {
    tolvane_test::TempFolder dir;
    for (const SettingsCase& c : SETTINGS_CASES) {
        for (const std::uint32_t seed : {1797768000u, 7u}) {
            SCOPED_TRACE(std::string(c.what) + " (" + c.generation + "), seed " +
                         std::to_string(seed));
            ExperimentSettings settings = settingsOf(c);
            settings.attemptsPerStage = 700;
            settings.stages = 3;
            RunOptions options;
            options.seed = seed;
            // Three stages share two jobs, while the plain report is written strictly in stage
            // order; the order in which stages finish must not show in the file.
            options.jobs = 2;
            options.reportPath = dir.file("fast.txt");
            std::filesystem::remove(options.reportPath);
            ASSERT_FALSE(runExperiment(settings, options).failure);
            const std::string fast = tolvane_test::readFile(options.reportPath);
            const std::string plainPath = dir.file("plain.txt");
            // Both file names are reused for every case and seed, so each is removed first and no
            // earlier report can mix in.
            std::filesystem::remove(plainPath);
            ASSERT_EQ(fast, plainReport(settings, seed, plainPath));

            // The header prints the settings used, and the audit reads them back.
            const Result<Report> reading = readReport(fast);
            ASSERT_TRUE(reading) << reading.failure().message;
            ASSERT_EQ(reading->runs.size(), 1u);
            const GenerationSettings& read = reading->runs[0].settings.generation;
            // Walks the key table through member pointers, so keys the case leaves alone are
            // compared too, and a key added to the table is covered without a change here.
            for (const GenerationKey& key : GENERATION_KEYS)
                EXPECT_EQ(read.*key.field, settings.generation.*key.field) << key.name;
            const AuditResult audit = auditReport(*reading);
            EXPECT_TRUE(audit.findings.empty()) << audit.findings.front().message;
            // Every entry must be exact; a report with no entries passes as 0 == 0.
            EXPECT_EQ(audit.exact, audit.entries);
        }
    }
}

// Inputs and outputs pair up by position: "1,2,3," with "2,4,6," asks for a program that doubles
// its input.
struct StopCase {
    const char* inputs;
    const char* outputs;
    double stopAt;
};

TEST(StopAt, EndsEachStageAtItsFirstScoreAtMostTheTarget) {
    const StopCase cases[] = {
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,", "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,", 80.0},
        {"1,2,3,", "2,4,6,", 0.0},
        {"0,1,2,3,", "0,1,4,9,", 0.5},
    };
    int stopped = 0;
    for (const StopCase& c : cases) {
        ExperimentSettings settings;
        settings.inputSeries = c.inputs;
        settings.outputSeries = c.outputs;
        settings.attemptsPerStage = 20000;
        settings.stopAt = c.stopAt;
        const TargetSeries series = parseTargetSeries(settings);
        auto run = std::make_unique<StageSearch>(settings, series);
        for (const int size : {5, 20}) {
            for (const std::uint32_t seed : {8u, 91u}) {
                SCOPED_TRACE(std::string(c.outputs) + " at most " + std::to_string(c.stopAt) +
                             ", size " + std::to_string(size) + ", seed " + std::to_string(seed));
                RecordingSink recorder;
                const StageOutcome summary = run->run(size, seed, recorder);
                const std::vector<Entry> plain = plainStage(settings, series, size, seed);
                EXPECT_EQ(recorder.entries, plain);
                // Guards the calls of back() below, which need at least one entry.
                ASSERT_FALSE(plain.empty());
                // The last entry is the first at most the target, and no attempt follows it.
                const bool reached = plain.back().score <= c.stopAt;
                EXPECT_EQ(summary.reachedStopAt, reached);
                // Attempts count from 1, so a target met at attempt 350 gives a count of 350. The
                // 20000 repeats attemptsPerStage above; change both together.
                EXPECT_EQ(summary.attempts, reached ? plain.back().attempt : 20000);
                // Written as k + 1 < size so that the last entry is left out without an unsigned
                // subtraction.
                for (std::size_t k = 0; k + 1 < plain.size(); ++k)
                    EXPECT_GT(plain[k].score, c.stopAt);
                stopped += reached ? 1 : 0;
            }
        }
    }
    // Of the 12 runs (3 cases, 2 sizes, 2 seeds) at most 4 may use up their attempts, or the early
    // end is hardly tested.
    EXPECT_GE(stopped, 8);
}

TEST(StopAt, ARunThatReachesTheTargetIsCompleteAndItsStagesEndEarly) {
    tolvane_test::TempFolder dir;
    ExperimentSettings settings;
    settings.inputSeries = "1,2,3,";
    settings.outputSeries = "2,4,6,";
    // Only an exact program scores 0, so the test depends on this seed finding one in all four
    // stages within the default attempts.
    settings.stopAt = 0.0;
    settings.stages = 4;
    RunOptions options;
    options.seed = 5u;
    options.jobs = 3;
    options.reportPath = dir.file("report.txt");
    const ExperimentResult result = runExperiment(settings, options);
    ASSERT_FALSE(result.failure);
    EXPECT_EQ(result.stopSignal, 0);
    ASSERT_EQ(result.stages.size(), 4u);
    for (const StageOutcome& stage : result.stages) {
        EXPECT_TRUE(stage.reachedStopAt) << "stage " << stage.stageSize;
        EXPECT_EQ(stage.bestScore, 0.0f);
        // The attempt that meets the target is both the best and the last one made.
        EXPECT_EQ(stage.attempts, stage.bestAttempt);
        EXPECT_LT(stage.attempts, settings.attemptsPerStage);
    }
    EXPECT_EQ(tolvane_test::readFile(options.reportPath),
              plainReport(settings, *options.seed, dir.file("plain.txt")));
    // The run must read back as complete although none of its stages used all its attempts.
    const Result<Report> reading = readReportFile(options.reportPath);
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->runs[0].complete);
    EXPECT_EQ(reading->runs[0].stages.size(), 4u);
}

} // namespace
} // namespace tolvane
