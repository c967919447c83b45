// Reports changed by hand as a hostile user would: what the audit sees of
// each change, from the report alone.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "experiment/run_experiment.hpp"
#include "program/program.hpp"
#include "program/program_generation.hpp"
#include "results/audit.hpp"
#include "results/report_reader.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace tolvane {
namespace {

using tolvane_test::readFile;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;

// A report's lines (index = line number - 1) and the report as read.
struct Lines {
    std::vector<std::string> lines;
    Report report;

    std::string text() const {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        return bytes;
    }
    // Every entry of the first run, in report order.
    std::vector<const ReportEntry*> entries() const {
        std::vector<const ReportEntry*> all;
        for (const ReportStage& stage : report.runs.front().stages)
            for (const ReportEntry& entry : stage.entries)
                all.push_back(&entry);
        return all;
    }
    // The entry before `entry` in its stage, if any.
    const ReportEntry* previous(const ReportEntry& entry) const {
        for (const ReportStage& stage : report.runs.front().stages)
            for (std::size_t e = 1; e < stage.entries.size(); ++e)
                if (&stage.entries[e] == &entry) return &stage.entries[e - 1];
        return nullptr;
    }
    // The entry after `entry` in its stage, if any.
    const ReportEntry* next(const ReportEntry& entry) const {
        for (const ReportStage& stage : report.runs.front().stages)
            for (std::size_t e = 0; e + 1 < stage.entries.size(); ++e)
                if (&stage.entries[e] == &entry) return &stage.entries[e + 1];
        return nullptr;
    }
    std::string& line(int number) { return lines[static_cast<std::size_t>(number - 1)]; }
};

ExperimentSettings smallSettings() {
    ExperimentSettings settings;
    settings.attemptsPerStage = 3000;
    settings.stages = 3;
    return settings;
}

std::string reportOf(const ExperimentSettings& settings, std::uint32_t seed) {
    TempFolder folder;
    RunOptions options;
    options.seed = seed;
    options.reportPath = folder.file("report.txt");
    EXPECT_FALSE(runExperiment(settings, options).failure);
    return readFile(options.reportPath);
}

Lines linesOf(const std::string& bytes) {
    Result<Report> reading = readReport(bytes);
    EXPECT_TRUE(reading) << reading.failure().message;
    return {splitLines(bytes), reading ? std::move(*reading) : Report{}};
}

// One change to a report, and what the plain audit must then say: a finding
// at `line` whose message holds `says`.
struct Tampering {
    const char* name;
    // Changes `report`; returns the line the audit must name, or 0 when the
    // report holds no place for this change.
    std::function<int(Lines& report)> change;
    const char* says;
};

// The line of instruction `k` (from 0) of `entry`.
int instructionLine(const ReportEntry& entry, std::size_t k) {
    return entry.listingLine + 4 + static_cast<int>(k);
}

// Replaces the expression of instruction `k` of `entry` by `expression`.
int changeExpression(Lines& report, const ReportEntry& entry, std::size_t k,
                     const std::string& expression) {
    std::string& line = report.line(instructionLine(entry, k));
    const Instruction& instruction = entry.instructions[k];
    const std::size_t start =
        instruction.kind == 'I' ? line.find("if( ") + 8 : line.find(" = ") + 3;
    const std::size_t end = instruction.kind == 'I' ? line.find(" ) goto ") : line.size() - 1;
    line = line.substr(0, start) + expression + line.substr(end);
    return instructionLine(entry, k);
}

// The first jump of the report, with its entry.
bool firstJump(const Lines& report, const ReportEntry*& at, std::size_t& k) {
    for (const ReportEntry* entry : report.entries())
        for (std::size_t i = 0; i < entry->instructions.size(); ++i)
            if (entry->instructions[i].kind == 'I') {
                at = entry;
                k = i;
                return true;
            }
    return false;
}

int setJumpTarget(Lines& report, const std::string& target) {
    const ReportEntry* entry = nullptr;
    std::size_t k = 0;
    if (!firstJump(report, entry, k)) return 0;
    std::string& line = report.line(instructionLine(*entry, k));
    line = line.substr(0, line.find(" goto ") + 6) + target + ";";
    return instructionLine(*entry, k);
}

const std::vector<Tampering>& plainCases() {
    static const std::vector<Tampering> cases = {
        {"a jump to the program's count",
         [](Lines& r) {
             const ReportEntry* entry = nullptr;
             std::size_t k = 0;
             if (!firstJump(r, entry, k)) return 0;
             return setJumpTarget(r, std::to_string(entry->instructions.size()));
         },
         "which no run draws"},
        {"goto 99999", [](Lines& r) { return setJumpTarget(r, "99999"); }, "jumps to 99999"},
        {"a division by the digit 0",
         [](Lines& r) { return changeExpression(r, *r.entries().front(), 0, "1/0"); },
         "the digit 0"},
        {"30 unbalanced parentheses",
         [](Lines& r) {
             return changeExpression(r, *r.entries().front(), 0, std::string(30, '(') + "1+2+3");
         },
         "more than 20 groups open"},
        {"an expression longer than the length bound",
         [](Lines& r) { return changeExpression(r, *r.entries().front(), 0, "1+2+3+4"); },
         "more than the length bound 2"},
        {"a ')' closing no group",
         [](Lines& r) { return changeExpression(r, *r.entries().front(), 0, "1)+2+3"); },
         "a ')' with no group open"},
        {"generation shares that overfill the pool",
         [](Lines& r) {
             std::string& line = r.line(13);
             line.replace(line.find("Parentesis:33"), 13, "Parentesis:34");
             return 13;
         },
         "fill 101 slots"},
        {"no jumps in the shares of a report with jumps",
         [](Lines& r) {
             const ReportEntry* entry = nullptr;
             std::size_t k = 0;
             if (!firstJump(r, entry, k)) return 0;
             std::string& line = r.line(9);
             line.replace(line.find("50, Asignacion: 50"), 18, "0, Asignacion: 100");
             return instructionLine(*entry, k);
         },
         "a jump, which the share if=0 leaves no draw"},
        {"attempts below 1",
         [](Lines& r) {
             r.line(4) = "Intentos: 0";
             return 4;
         },
         "the attempts per stage 0 are below 1"},
        {"a dead instruction added to a mutation",
         [](Lines& r) {
             for (const ReportEntry* entry : r.entries()) {
                 if (entry->attempt % 2 != 0 || r.previous(*entry) == nullptr) continue;
                 const int returnLine = instructionLine(*entry, entry->instructions.size());
                 r.line(returnLine) = std::to_string(entry->instructions.size() + 1) +
                                      ": W = 1+2+3;\n" + r.line(returnLine);
                 return entry->line;
             }
             return 0;
         },
         "is a mutation of the program of attempt"},
        {"a restart renumbered as a mutation",
         [](Lines& r) {
             for (const ReportEntry* entry : r.entries()) {
                 const ReportEntry* before = r.previous(*entry);
                 const ReportEntry* after = r.next(*entry);
                 if (entry->attempt % 2 == 0 || before == nullptr ||
                     before->instructions.size() == entry->instructions.size() ||
                     (after != nullptr && after->attempt <= entry->attempt + 1))
                     continue;
                 std::string& line = r.line(entry->line);
                 line =
                     line.substr(0, line.find('[') + 1) + std::to_string(entry->attempt + 1) + "]";
                 return entry->line;
             }
             return 0;
         },
         "is a mutation of the program of attempt"},
        {"a mutation that is its stage's first entry, of fewer instructions",
         [](Lines& r) {
             // The stage's first program has the stage's size; a first
             // entry at an odd attempt of fewer instructions, made even.
             for (const ReportStage& stage : r.report.runs.front().stages) {
                 const ReportEntry& entry = stage.entries.front();
                 const int count = static_cast<int>(entry.instructions.size());
                 if (entry.attempt % 2 == 0 || count == stage.size ||
                     (stage.entries.size() > 1 && stage.entries[1].attempt <= entry.attempt + 1))
                     continue;
                 std::string& line = r.line(entry.line);
                 line =
                     line.substr(0, line.find('[') + 1) + std::to_string(entry.attempt + 1) + "]";
                 return entry.line;
             }
             return 0;
         },
         "is a mutation of the stage's first program"},
    };
    return cases;
}

// Each change that no run can write is named at its line by the audit of the
// report alone, which finds nothing in the report as the run wrote it.
TEST(AuditTampering, PlainAuditNamesWhatNoRunWritesAtItsLine) {
    const Lines clean = linesOf(reportOf(smallSettings(), 9));
    ASSERT_TRUE(auditReport(clean.report).findings.empty());
    for (const Tampering& tampering : plainCases()) {
        SCOPED_TRACE(tampering.name);
        Lines changed = clean;
        const int line = tampering.change(changed);
        ASSERT_NE(line, 0) << "the report holds no place for this change";
        const std::string bytes = changed.text();
        const Result<Report> reading = readReport(bytes);
        ASSERT_TRUE(reading) << reading.failure().line << ": " << reading.failure().message;
        const AuditResult result = auditReport(*reading);
        bool named = false;
        std::string all;
        for (const AuditFinding& finding : result.findings) {
            named |=
                finding.line == line && finding.message.find(tampering.says) != std::string::npos;
            all += std::to_string(finding.line) + ": " + finding.message + "\n";
        }
        EXPECT_TRUE(named) << "wanted line " << line << ": ..." << tampering.says << "...\ngot:\n"
                           << all;
    }
}

// The checks of what no run writes find nothing in the reports of runs, under
// settings that change every rule they read.
TEST(AuditTampering, ReportsOfRunsUnderOtherSharesHoldNothingNoRunWrites) {
    const std::vector<std::vector<std::pair<std::int32_t GenerationSettings::*, std::int32_t>>>
        changes = {
            {{&GenerationSettings::ifShare, 0}},
            {{&GenerationSettings::ifShare, 100}},
            {{&GenerationSettings::expressionLength, 0}},
            {{&GenerationSettings::expressionLength, 30}},
            {{&GenerationSettings::xSymbolShare, 0}, {&GenerationSettings::digitShare, 67}},
            {{&GenerationSettings::digitShare, 5}, {&GenerationSettings::xSymbolShare, 62}},
            {{&GenerationSettings::parenShare, 0}, {&GenerationSettings::digitShare, 67}},
            {{&GenerationSettings::parenShare, 1}, {&GenerationSettings::digitShare, 66}},
            {{&GenerationSettings::parenShare, 90},
             {&GenerationSettings::digitShare, 5},
             {&GenerationSettings::xSymbolShare, 5}},
            {{&GenerationSettings::wShare, 0}, {&GenerationSettings::xShare, 100}},
            {{&GenerationSettings::eqShare, 100}},
        };
    for (const auto& change : changes) {
        ExperimentSettings settings = smallSettings();
        std::string name;
        for (const auto& [field, value] : change) {
            settings.generation.*field = value;
            name += std::to_string(value) + " ";
        }
        SCOPED_TRACE(name);
        const Lines report = linesOf(reportOf(settings, 4));
        const AuditResult result = auditReport(report.report);
        EXPECT_GT(result.entries, 0);
        for (const AuditFinding& finding : result.findings)
            ADD_FAILURE() << finding.line << ": " << finding.message;
    }
}

// Every expression the generator writes passes its check, under settings that
// change the pool, the cap and the length bound; texts it never writes fail.
TEST(AuditTampering, TheExpressionCheckTakesEveryGeneratedTextAndNoOther) {
    for (const auto& [length, xs, digits, parens] :
         std::vector<std::array<int, 4>>{{2, 33, 34, 33},
                                         {0, 33, 34, 33},
                                         {12, 5, 5, 90},
                                         {40, 0, 100, 0},
                                         {6, 49, 50, 1},
                                         {3, 97, 1, 2},
                                         {200, 33, 34, 33}}) {
        GenerationSettings settings = GENERATION_SETTINGS;
        settings.expressionLength = length;
        settings.xSymbolShare = xs;
        settings.digitShare = digits;
        settings.parenShare = parens;
        ExpressionGenerator generator;
        ASSERT_EQ(generator.fillPool(digits, xs, parens), 1);
        RandomSource random;
        random.seed(static_cast<std::uint32_t>(length * 1000 + xs));
        for (int i = 0; i < 20000; ++i) {
            generator.generate(length, xs, digits, random);
            const auto problem = checkGeneratedExpression(generator.text, settings);
            ASSERT_FALSE(problem) << problem->message;
        }
    }
    const GenerationSettings fixed = GENERATION_SETTINGS;
    for (const char* text : {"x", "x+1", "1+2+3+4", "1/0+x", "(x+1", "x+1)", "()+1+2", "x++1",
                             "x+y+1", "x+1+", "(((x)))+1+2", "((x)+1)+2"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(checkGeneratedExpression(text, fixed));
    }
    for (const char* text : {"x*9+x", "((3)/x)", "1-(x+7)", "(x)+1", "(1+x)"})
        EXPECT_FALSE(checkGeneratedExpression(text, fixed)) << text;
}

} // namespace
} // namespace tolvane
