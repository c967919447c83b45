// The search strategies: what each attempt of each tries, the fast search
// against each strategy's plain reference, and their reports read back,
// audited and replayed from the command line.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/report_text.hpp"
#include "model/experiment.hpp"
#include "program/target_series.hpp"
#include "results/audit.hpp"
#include "results/report_reader.hpp"
#include "search/attempt_kind.hpp"
#include "search/stage_search.hpp"
#include "support/files.hpp"
#include "support/plain_search.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using testing::plainStage;
using testing::RecordingSink;
using tolvane_test::readFile;
using tolvane_test::runTolvane;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

TEST(Strategies, EachAttemptTriesWhatItsStrategyDefines) {
    struct Case {
        Strategy strategy;
        std::int32_t attempt;
        AttemptKind kind;
    };
    const Case cases[] = {
        {Strategy::Alternate, 1, AttemptKind::Restart},
        {Strategy::Alternate, 2, AttemptKind::Mutation},
        {Strategy::Alternate, 99999, AttemptKind::Restart},
        {Strategy::Alternate, 100000, AttemptKind::Mutation},
        {Strategy::Restart, 1, AttemptKind::Restart},
        {Strategy::Restart, 2, AttemptKind::Restart},
        {Strategy::Restart, 100000, AttemptKind::Restart},
        {Strategy::Climb, 1, AttemptKind::Restart},
        {Strategy::Climb, 2, AttemptKind::Mutation},
        {Strategy::Climb, 3, AttemptKind::Mutation},
        {Strategy::Climb, 100000, AttemptKind::Mutation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strategyName(c.strategy)) + " attempt " +
                     std::to_string(c.attempt));
        EXPECT_EQ(attemptKind(SearchSettings{c.strategy}, c.attempt), c.kind);
    }
    // gp: the population's restarts, then children.
    const struct {
        std::int32_t population;
        std::int32_t attempt;
        AttemptKind kind;
    } gpCases[] = {{100, 1, AttemptKind::Restart}, {100, 100, AttemptKind::Restart},
                   {100, 101, AttemptKind::Child}, {1, 1, AttemptKind::Restart},
                   {1, 2, AttemptKind::Child},     {7, 100000, AttemptKind::Child}};
    for (const auto& c : gpCases) {
        SCOPED_TRACE("gp of " + std::to_string(c.population) + " attempt " +
                     std::to_string(c.attempt));
        EXPECT_EQ(attemptKind(SearchSettings{Strategy::Gp, c.population, 1, 90}, c.attempt),
                  c.kind);
    }
}

TEST(Strategies, TheNamesReadBackAndNoOtherDoes) {
    for (const Strategy strategy : STRATEGIES)
        EXPECT_EQ(strategyNamed(strategyName(strategy)), strategy);
    for (const char* name : {"hill", "", "Restart", "GP", "climb "})
        EXPECT_FALSE(strategyNamed(name)) << name;
}

// The fast search of every strategy finds exactly the improvements of its
// plain reference, over series, step limits, generation shares, stopAt,
// stage sizes and seeds.
TEST(Strategies, EachFindsTheImprovementsOfItsPlainReference) {
    struct Case {
        const char* inputs;
        const char* outputs;
        std::int32_t stepLimit;
        std::int32_t attempts;
        const char* generation; // if share and expression length
        std::optional<double> stopAt;
    };
    const Case cases[] = {
        {INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT, STEP_LIMIT, 4000, nullptr, std::nullopt},
        {"1,2,3,4,", "2,4,6,8,", 40, 3000, nullptr, 0.5},
        {"-3,0,3,", "1,1,1,", 7, 3000, "ifs", std::nullopt},
        {INPUT_SERIES_TEXT, OUTPUT_SERIES_TEXT, 130, 2000, "long", std::nullopt},
    };
    for (const Strategy strategy : STRATEGIES) {
        int improvements = 0; // a climb whose first attempt fails may find none
        for (const Case& c : cases) {
            ExperimentSettings settings;
            settings.search.strategy = strategy;
            settings.inputSeries = c.inputs;
            settings.outputSeries = c.outputs;
            settings.stepLimit = c.stepLimit;
            settings.attemptsPerStage = c.attempts;
            settings.stopAt = c.stopAt;
            if (c.generation != nullptr && std::string(c.generation) == "ifs")
                settings.generation.ifShare = 80, settings.generation.assignShare = 20;
            if (c.generation != nullptr && std::string(c.generation) == "long")
                settings.generation.expressionLength = 5;
            const TargetSeries series = parseTargetSeries(settings);
            auto search = std::make_unique<StageSearch>(settings, series);
            for (int size : {5, 25, 60}) {
                for (std::uint32_t seed : {3u, 4242u, 4000000000u}) {
                    SCOPED_TRACE(std::string(strategyName(strategy)) + " " + c.inputs +
                                 " step limit " + std::to_string(c.stepLimit) + " size " +
                                 std::to_string(size) + " seed " + std::to_string(seed));
                    RecordingSink recorder;
                    search->run(size, seed, recorder);
                    const auto expected = plainStage(settings, series, size, seed);
                    EXPECT_EQ(recorder.entries, expected);
                    improvements += static_cast<int>(expected.size());
                }
            }
        }
        EXPECT_GT(improvements, 20) << strategyName(strategy);
    }
}

// gp under other settings: a population of one (every child a mutation of
// it, or a crossover with itself), crossover always or never, tournaments
// of one and of the whole population; with many jumps, so that children
// hold targets drawn for longer parents.
TEST(Strategies, GpFindsTheImprovementsOfItsPlainReferenceUnderItsSettings) {
    const SearchSettings gpCases[] = {
        {Strategy::Gp, 1, 1, 50},  {Strategy::Gp, 5, 5, 100},  {Strategy::Gp, 30, 1, 0},
        {Strategy::Gp, 40, 2, 70}, {Strategy::Gp, 300, 8, 95},
    };
    int improvements = 0;
    for (const SearchSettings& gp : gpCases) {
        for (const bool ifs : {false, true}) {
            ExperimentSettings settings;
            settings.search = gp;
            settings.attemptsPerStage = 3000;
            if (ifs) settings.generation.ifShare = 80, settings.generation.assignShare = 20;
            const TargetSeries series = parseTargetSeries(settings);
            auto search = std::make_unique<StageSearch>(settings, series);
            for (int size : {5, 30, 60}) {
                for (std::uint32_t seed : {8u, 77777u}) {
                    SCOPED_TRACE("population " + std::to_string(settings.search.population) +
                                 " tournament " + std::to_string(settings.search.tournament) +
                                 " crossover " + std::to_string(settings.search.crossover) +
                                 (ifs ? " ifs" : "") + " size " + std::to_string(size) + " seed " +
                                 std::to_string(seed));
                    RecordingSink recorder;
                    search->run(size, seed, recorder);
                    const auto expected = plainStage(settings, series, size, seed);
                    EXPECT_EQ(recorder.entries, expected);
                    improvements += static_cast<int>(expected.size());
                }
            }
        }
    }
    EXPECT_GT(improvements, 100);
}

// Within one stage the strategies differ, but each begins from the same
// first program and attempt 1 of each is the same restart.
TEST(Strategies, AttemptOneIsTheSameRestartInEveryStrategy) {
    ExperimentSettings settings;
    settings.attemptsPerStage = 1;
    const TargetSeries series = parseTargetSeries(settings);
    std::vector<std::vector<testing::Entry>> found;
    for (const Strategy strategy : STRATEGIES) {
        settings.search.strategy = strategy;
        StageSearch search(settings, series);
        RecordingSink recorder;
        search.run(30, 11, recorder);
        found.push_back(recorder.entries);
    }
    for (const auto& entries : found)
        EXPECT_EQ(entries, found.front());
}

std::string runReport(const TempFolder& folder, const std::string& name,
                      std::vector<std::string> arguments) {
    const auto report = (folder.path() / (name + ".txt")).string();
    arguments.insert(arguments.end(), {"--report", report, "--log", report + ".log"});
    const auto stderrPath = (folder.path() / "stderr.txt").string();
    EXPECT_TRUE(runTolvane(arguments, stderrPath).exitedWith(0)) << readFile(stderrPath);
    return report;
}

// A report of another strategy is the default's but for its first line; the
// same seeds give it under any --jobs; it audits clean and replays from its log.
TEST(Strategies, ReportsNameTheirStrategyAuditAndReplay) {
    TempFolder folder;
    const std::vector<std::string> common{"--seed", "1-4", "--attempts", "3000", "--stages", "4"};
    const std::string alternate = readFile(runReport(folder, "alternate", common));
    const std::vector<std::string> alternateLines = splitLines(alternate);
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::string title;
        const char* logged; // what the log's settings hold of it
    };
    const Case cases[] = {
        {"restart", {}, "TOLVANE3. Estrategia: restart.", "\"strategy\":\"restart\""},
        {"climb", {}, "TOLVANE3. Estrategia: climb.", "\"strategy\":\"climb\""},
        {"gp",
         {},
         "TOLVANE3. Estrategia: gp, poblaci\xF3n 100, torneo 4, cruce 90%.",
         "\"strategy\":\"gp\",\"population\":100,\"tournament\":4,\"crossover\":90}"},
        {"gp",
         {"--population", "30", "--tournament", "3", "--crossover", "70"},
         "TOLVANE3. Estrategia: gp, poblaci\xF3n 30, torneo 3, cruce 70%.",
         "\"population\":30,\"tournament\":3,\"crossover\":70}"},
    };
    int count = 0;
    for (const Case& c : cases) {
        const std::string name = c.name + std::to_string(++count);
        SCOPED_TRACE(name);
        auto arguments = common;
        arguments.insert(arguments.end(), {"--strategy", c.name});
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        const std::string path = runReport(folder, name, arguments);
        arguments.insert(arguments.end(), {"--jobs", "3"});
        const std::string threaded = runReport(folder, name + "-jobs", arguments);
        const std::string report = readFile(path);
        EXPECT_EQ(readFile(threaded), report);
        EXPECT_NE(report, alternate);

        const std::vector<std::string> lines = splitLines(report);
        ASSERT_GT(lines.size(), 14u);
        EXPECT_EQ(lines[0], c.title);
        for (std::size_t k = 1; k < 14; ++k)
            EXPECT_EQ(lines[k], alternateLines[k]) << "header line " << k + 1;

        const Result<Report> read = readReportFile(path);
        ASSERT_TRUE(read) << read.failure().message;
        ASSERT_EQ(read->runs.size(), 1u);
        EXPECT_EQ(read->runs[0].settings.search.strategy, strategyNamed(c.name));
        const AuditResult audit = auditReport(*read);
        EXPECT_TRUE(audit.findings.empty()) << audit.findings.front().message;
        EXPECT_EQ(audit.exact, audit.entries);

        const auto stderrPath = (folder.path() / "audit.txt").string();
        EXPECT_TRUE(runTolvane({"audit", path, "--log", path + ".log"}, stderrPath).exitedWith(0))
            << readFile(stderrPath);
        // The log's settings name the strategy and its settings; a replay
        // under the default strategy would write another report.
        EXPECT_NE(readFile(path + ".log").find(c.logged), std::string::npos);
    }
    EXPECT_EQ(readFile(runReport(folder, "alternate-again", common)), alternate);
    EXPECT_EQ(readFile(folder.path() / "alternate.txt.log").find("\"strategy\""),
              std::string::npos);
}

// The audit checks each entry as its run's strategy could have made it: a
// report whose first line names another strategy than the one that wrote it
// shows entries that strategy cannot write.
TEST(Strategies, TheAuditChecksEntriesAsTheNamedStrategyMakesThem) {
    TempFolder folder;
    const std::vector<std::string> common{"--seed", "5", "--attempts", "4000", "--stages", "3"};
    struct Case {
        const char* writtenBy;
        const char* namedAs;
        bool findings;
    };
    const Case cases[] = {
        {"restart", "climb", true},     // restarts read as mutations of the best
        {"alternate", "climb", true},   // the odd attempts after the first
        {"climb", "restart", false},    // a restart can be any program
        {"climb", "alternate", false},  // the even ones are mutations in both
        {"restart", "alternate", true}, // the even ones
        {"climb", "gp", false},         // a child can be any program
        {"alternate", "gp", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writtenBy) + " named as " + c.namedAs);
        auto arguments = common;
        arguments.insert(arguments.end(), {"--strategy", c.writtenBy});
        std::string report = readFile(runReport(folder, c.writtenBy, arguments));
        const std::string firstLine = report.substr(0, report.find('\n'));
        const std::string named = reportTitle(SearchSettings{*strategyNamed(c.namedAs)});
        report.replace(0, firstLine.size(), named);
        const Result<Report> read = readReport(report);
        ASSERT_TRUE(read) << read.failure().message;
        const AuditResult audit = auditReport(*read);
        EXPECT_EQ(audit.exact, audit.entries);
        if (!c.findings) {
            EXPECT_TRUE(audit.findings.empty()) << audit.findings.front().message;
            continue;
        }
        ASSERT_FALSE(audit.findings.empty());
        for (const AuditFinding& finding : audit.findings)
            EXPECT_NE(finding.message.find("is a mutation of"), std::string::npos)
                << finding.message;
    }
}

// A gp report audits clean, its jump targets drawn for longer parents among
// them; an entry edited, or a first line naming other gp settings, is caught.
TEST(Strategies, TheAuditCatchesAnEditedGpReport) {
    TempFolder folder;
    const std::string path =
        runReport(folder, "gp",
                  {"--seed", "3", "--attempts", "20000", "--stages", "6", "--strategy", "gp",
                   "--population", "20", "--generation", "if=70,assign=30"});
    const std::string report = readFile(path);
    const Result<Report> read = readReport(report);
    ASSERT_TRUE(read) << read.failure().message;
    const AuditResult clean = auditReport(*read);
    EXPECT_TRUE(clean.findings.empty()) << clean.findings.front().message;
    EXPECT_EQ(clean.exact, clean.entries);
    bool farJump = false; // a target at or past the child's count, kept from a longer parent
    for (const ReportStage& stage : read->runs[0].stages)
        for (const ReportEntry& entry : stage.entries)
            for (const Instruction& instruction : entry.instructions)
                farJump |= instruction.kind == 'I' &&
                           instruction.jumpTarget >= static_cast<int>(entry.instructions.size());
    EXPECT_TRUE(farJump);

    struct Edit {
        const char* from;
        const char* to;
        const char* finding; // in the audit's findings; nullptr: the replay's
    };
    const Edit edits[] = {
        {"n: [", "n: [1", "re-scored"},             // a score
        {") goto 0;", ") goto 99;", "jumps to 99"}, // past any count of the stage
        {"poblaci\xF3n 20,", "poblaci\xF3n 21,", nullptr},
        {"cruce 90%", "cruce 50%", nullptr},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.from) + " -> " + e.to);
        std::string edited = report;
        const std::size_t at = edited.find(e.from);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, std::string(e.from).size(), e.to);
        const std::string editedPath = (folder.path() / "edited.txt").string();
        writeFile(editedPath, edited);
        const Result<Report> again = readReport(edited);
        ASSERT_TRUE(again) << again.failure().message;
        const AuditResult audit = auditReport(*again);
        if (e.finding != nullptr) {
            ASSERT_FALSE(audit.findings.empty());
            EXPECT_NE(audit.findings.front().message.find(e.finding), std::string::npos)
                << audit.findings.front().message;
            continue;
        }
        // Other gp settings: another search, which the log's replay tells apart.
        EXPECT_TRUE(audit.findings.empty()) << audit.findings.front().message;
        const auto stderrPath = (folder.path() / "audit.txt").string();
        const auto audited = runTolvane({"audit", editedPath, "--log", path + ".log"}, stderrPath);
        EXPECT_FALSE(audited.exitedWith(0)) << readFile(stderrPath);
    }
}

} // namespace
} // namespace tolvane
