// Reports changed by hand as a hostile user would: what the audit sees of
// each change, from the report alone.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "experiment/run_experiment.hpp"
#include "experiment/run_log.hpp"
#include "program/program.hpp"
#include "program/program_generation.hpp"
#include "results/audit.hpp"
#include "results/replay.hpp"
#include "results/report_reader.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "sweep/sweep_replay.hpp"

namespace tolvane {
namespace {

using tolvane_test::readFile;
using tolvane_test::splitLines;
using tolvane_test::TempFolder;
using tolvane_test::writeFile;

// The header findings of every run of `report`, read from the file at `path`.
std::vector<AuditFinding> headerFindings(const std::string& path, const Report& report) {
    // Findings of more than one run gather here in report order. The EXPECT checks only record a
    // failure, because ASSERT cannot be used in a function that returns a value; so the early
    // return below has to stop the use of a reader that failed to open.
    std::vector<AuditFinding> findings;
    Result<HeaderTextAudit> headers = HeaderTextAudit::open(path);
    EXPECT_TRUE(headers) << headers.failure().message;
    if (!headers) return findings;
    for (const ReportRun& run : report.runs) {
        // The check answers in two layers: a failure when the header could not be checked, and
        // otherwise an optional that is empty when the header is in order. Hence the double test
        // and the double dereference below.
        const auto finding = headers->check(run);
        EXPECT_TRUE(finding) << finding.failure().message;
        if (finding && *finding) findings.push_back(**finding);
    }
    return findings;
}

// A report's lines (index = line number - 1) and the report as read.
struct Lines {
    std::vector<std::string> lines;
    // Describes the text as it was read. Changes to the lines leave it alone, so after an
    // insertion or deletion its line numbers still point into the old text; take the numbers
    // needed before changing the lines.
    Report report;

    // Puts a newline after each element, so an element that holds a newline itself comes out as
    // two lines of the report. The changes that add an instruction rely on this to leave the
    // indexes of the other elements as they were.
    std::string text() const {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\n";
        return bytes;
    }
    // Every entry of the first run, in report order.
    std::vector<const ReportEntry*> entries() const {
        // The pointers lead into this object's own report and hold only while it lives unchanged.
        // The report must have at least one run, since front() of an empty vector is undefined.
        std::vector<const ReportEntry*> all;
        for (const ReportStage& stage : report.runs.front().stages)
            for (const ReportEntry& entry : stage.entries)
                all.push_back(&entry);
        return all;
    }
    // The entry before `entry` in its stage, if any.
    const ReportEntry* previous(const ReportEntry& entry) const {
        // Entries are matched by address, not by content, so the entry must come from this
        // object's report; one taken from a copy gives null. The search starts at index 1 because
        // a stage's first entry has none before it, even when an earlier stage has entries.
        for (const ReportStage& stage : report.runs.front().stages)
            for (std::size_t e = 1; e < stage.entries.size(); ++e)
                if (&stage.entries[e] == &entry) return &stage.entries[e - 1];
        return nullptr;
    }
    // The entry after `entry` in its stage, if any.
    const ReportEntry* next(const ReportEntry& entry) const {
        // The bound is written as e + 1 < size because size - 1 would wrap around to a huge number
        // for a stage without entries.
        for (const ReportStage& stage : report.runs.front().stages)
            for (std::size_t e = 0; e + 1 < stage.entries.size(); ++e)
                if (&stage.entries[e] == &entry) return &stage.entries[e + 1];
        return nullptr;
    }
    std::string& line(int number) { return lines[static_cast<std::size_t>(number - 1)]; }
};

// Other code here leans on these two values. Tests search for the text 'Intentos: 3000', and the
// run with one seed per stage gives exactly three seeds, so a change here has to be carried there
// too.
ExperimentSettings smallSettings() {
    ExperimentSettings settings;
    settings.attemptsPerStage = 3000;
    settings.stages = 3;
    return settings;
}

// Runs one experiment into a folder of its own and hands back only the bytes. The folder is local
// to the call, so the path must not be used after it; callers that need a file write the bytes out
// again.
std::string reportOf(const ExperimentSettings& settings, std::uint32_t seed) {
    TempFolder folder;
    RunOptions options;
    options.seed = seed;
    options.reportPath = folder.file("report.txt");
    EXPECT_FALSE(runExperiment(settings, options).failure);
    return readFile(options.reportPath);
}

// Pairs the split text with the parsed report. If the bytes do not parse, the test is marked as
// failed and the report is left empty, so entries() and the two neighbour lookups must not be used
// on the result.
Lines linesOf(const std::string& bytes) {
    Result<Report> reading = readReport(bytes);
    EXPECT_TRUE(reading) << reading.failure().message;
    return {splitLines(bytes), reading ? std::move(*reading) : Report{}};
}

// One change to a report, and what the plain audit must then say: a finding
// at `line` whose message holds `says`.
struct Tampering {
    // Shown through SCOPED_TRACE, so that a failure inside the loop over the cases tells which
    // change it belongs to.
    const char* name;
    // Changes `report`; returns the line the audit must name, or 0 when the
    // report holds no place for this change.
    std::function<int(Lines& report)> change;
    // Read by the test of the plain audit alone. The replay test works out its expected message
    // from the two texts, which is why the replay-only cases leave this empty.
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
    // For an assignment such as '1: W = 1+2+3;' the expression starts three characters after ' = '
    // is found, at index 7, and ends before the final semicolon. For a jump the start lies 8
    // characters on from 'if( ', which skips those four characters and four more, and the end is
    // at ' ) goto '.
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
                // The outputs are set only on success. On false they keep what the caller put in,
                // so the caller must test the result before using them.
                at = entry;
                k = i;
                return true;
            }
    return false;
}

// Rewrites the target of the report's first jump, keeping the line up to and including ' goto '
// and ending it with a semicolon again. The target is free text, so it may be a number no program
// could hold. Returns 0 when the report has no jump.
int setJumpTarget(Lines& report, const std::string& target) {
    const ReportEntry* entry = nullptr;
    std::size_t k = 0;
    if (!firstJump(report, entry, k)) return 0;
    std::string& line = report.line(instructionLine(*entry, k));
    line = line.substr(0, line.find(" goto ") + 6) + target + ";";
    return instructionLine(*entry, k);
}

// The list is built once and shared by both tests. That is sound because the changes capture
// nothing and work only on the report they are given.
const std::vector<Tampering>& plainCases() {
    static const std::vector<Tampering> cases = {
        {"a jump to the program's count",
         [](Lines& r) {
             const ReportEntry* entry = nullptr;
             std::size_t k = 0;
             if (!firstJump(r, entry, k)) return 0;
             // The smallest target that is out of range. In a program of 5 instructions this
             // writes 'goto 5', while the replay-only change of a jump stays within 0 to 4.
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
             // The shares stand at a fixed line of the header. Raising one of them by 1 without
             // lowering another brings the sum from 100 to 101, which is the number the finding
             // must give.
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
             // Both shares change together so that they still add up to 100. The header is then
             // consistent in itself, and the finding is due at the first jump, not at the line
             // changed here; that is why the jump is looked up first and its line returned.
             line.replace(line.find("50, Asignacion: 50"), 18, "0, Asignacion: 100");
             return instructionLine(*entry, k);
         },
         "a jump, which the share if=0 leaves no draw"},
        {"a header number with a leading zero",
         [](Lines& r) {
             // The value still reads as a number, and the leading zero is lost once it is parsed.
             // Only the check of the header's text, which headerFindings runs on the file, can see
             // this change.
             r.line(5) = "CPU: 0130";
             return 5;
         },
         "the header reads 'CPU: 0130', which no run writes"},
        {"attempts below 1",
         [](Lines& r) {
             r.line(4) = "Intentos: 0";
             return 4;
         },
         "the attempts per stage 0 are below 1"},
        {"a dead instruction added to a mutation",
         [](Lines& r) {
             for (const ReportEntry* entry : r.entries()) {
                 // Even attempts are the mutations. The entry must also have one before it in its
                 // stage, since the extra instruction is noticed by comparing its count with that
                 // of the program it came from.
                 if (entry->attempt % 2 != 0 || r.previous(*entry) == nullptr) continue;
                 const int returnLine = instructionLine(*entry, entry->instructions.size());
                 r.line(returnLine) = std::to_string(entry->instructions.size() + 1) +
                                      ": W = 1+2+3;\n" + r.line(returnLine);
                 // The finding belongs to the attempt as a whole, so the line expected is the
                 // entry's attempt line, although the text was changed further down at the return.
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
                 // Looks for an odd attempt, a restart, whose count differs from the entry before
                 // it; with equal counts the renumbered entry could pass for a mutation. The next
                 // attempt must lie at least two further on, so that the order holds: 57 may
                 // become 58 when the next is 60, but not when it is 58.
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
                 // An entry with the stage's full count is passed over, because as a mutation of a
                 // first program of that size it would raise no finding. The test of the second
                 // entry keeps the attempts rising after 1 is added.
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

// The lines (from 1) of the text of `entry`: its attempt line to the two
// empty lines after its listing.
std::pair<int, int> entrySpan(const ReportEntry& entry) {
    return {entry.line, entry.listingLine + static_cast<int>(entry.instructions.size()) + 7};
}

int deleteLines(Lines& report, std::pair<int, int> span) {
    report.lines.erase(report.lines.begin() + span.first - 1, report.lines.begin() + span.second);
    return span.first;
}

// Changes that only a replay shows: the report alone holds nothing that no run
// writes.
const std::vector<Tampering>& replayOnlyCases() {
    // These changes keep to the rules that can be checked within the report, such as rising
    // attempts, shares adding up to 100 and counts within the stage's size. So they carry no
    // message to look for, and only the replay test runs them.
    static const std::vector<Tampering> cases = {
        {"the report's first entry deleted",
         [](Lines& r) { return deleteLines(r, entrySpan(*r.entries().front())); }, ""},
        {"a stage's first entry deleted",
         [](Lines& r) { return deleteLines(r, entrySpan(r.report.runs[0].stages[1].entries[0])); },
         ""},
        {"an entry in the middle of a stage deleted",
         [](Lines& r) {
             const auto& entries = r.report.runs[0].stages[1].entries;
             return deleteLines(r, entrySpan(entries[entries.size() / 2]));
         },
         ""},
        {"the run's last entry deleted",
         [](Lines& r) { return deleteLines(r, entrySpan(*r.entries().back())); }, ""},
        {"an entry added twice",
         [](Lines& r) {
             const auto [first, last] = entrySpan(*r.entries()[2]);
             r.lines.insert(r.lines.begin() + last, r.lines.begin() + first - 1,
                            r.lines.begin() + last);
             return last + 1;
         },
         ""},
        {"an attempt renumbered within its order",
         [](Lines& r) {
             for (const ReportEntry* entry : r.entries()) {
                 const ReportEntry* before = r.previous(*entry);
                 // A gap of at least 3 leaves room to go down by 2 and stay above the entry
                 // before: after 10, attempt 13 becomes 11. A stage's first entry is measured from
                 // 0, so 3 becomes 1. Moving by 2 also keeps the number odd or even, so a restart
                 // stays a restart and a mutation a mutation.
                 if (entry->attempt - (before != nullptr ? before->attempt : 0) < 3) continue;
                 std::string& line = r.line(entry->line);
                 line =
                     line.substr(0, line.find('[') + 1) + std::to_string(entry->attempt - 2) + "]";
                 return entry->line;
             }
             return 0;
         },
         ""},
        {"a second run appended, which the log does not record",
         [](Lines& r) {
             const std::size_t end = r.lines.size();
             r.lines.insert(r.lines.end(), r.lines.begin(),
                            r.lines.begin() + static_cast<long>(end));
             return static_cast<int>(end) + 1;
         },
         ""},
        {"Intentos raised",
         [](Lines& r) {
             r.line(4) = "Intentos: 3001";
             return 4;
         },
         ""},
        {"variable shares changed, still adding up to 100",
         [](Lines& r) {
             std::string& line = r.line(14);
             // W gains the 5 that X loses, so the sum is the same as before. The replacement has
             // the same length too, and nothing else on the line moves.
             line.replace(line.find("W=25, X=25"), 10, "W=30, X=20");
             return 14;
         },
         ""},
        {"a dead instruction added to a restart",
         [](Lines& r) {
             for (const ReportStage& stage : r.report.runs[0].stages)
                 for (const ReportEntry& entry : stage.entries) {
                     // Wants a restart, an odd attempt, with room for one more instruction: at the
                     // stage's full size the longer program would exceed what the stage allows,
                     // and the report alone would show it.
                     if (entry.attempt % 2 == 0 ||
                         static_cast<int>(entry.instructions.size()) >= stage.size)
                         continue;
                     const int returnLine = instructionLine(entry, entry.instructions.size());
                     r.line(returnLine) = std::to_string(entry.instructions.size() + 1) +
                                          ": W = 1+2+3;\n" + r.line(returnLine);
                     return returnLine;
                 }
             return 0;
         },
         ""},
        {"a jump to another instruction of the program",
         [](Lines& r) {
             for (const ReportEntry* entry : r.entries())
                 for (std::size_t k = 0; k < entry->instructions.size(); ++k) {
                     const Instruction& instruction = entry->instructions[k];
                     const auto count = static_cast<int>(entry->instructions.size());
                     // The next target is taken modulo the count, so it stays inside the program:
                     // with 3 instructions, target 2 becomes 0. In a program of one instruction
                     // this would give the same target back and leave the text unchanged, which
                     // the lower bound on the count rules out.
                     if (instruction.kind != 'I' || count < 3) continue;
                     std::string& line = r.line(instructionLine(*entry, k));
                     line = line.substr(0, line.find(" goto ") + 6) +
                            std::to_string((instruction.jumpTarget + 1) % count) + ";";
                     return instructionLine(*entry, k);
                 }
             return 0;
         },
         ""},
    };
    return cases;
}

// Each change that no run can write is named at its line by the audit of the
// report alone, which finds nothing in the report as the run wrote it.
TEST(AuditTampering, PlainAuditNamesWhatNoRunWritesAtItsLine) {
    TempFolder folder;
    const Lines clean = linesOf(reportOf(smallSettings(), 9));
    // The untouched report has to pass both audits first. Otherwise a finding seen after a change
    // might have been there before it.
    ASSERT_TRUE(auditReport(clean.report).findings.empty());
    writeFile(folder.file("report.txt"), clean.text());
    ASSERT_TRUE(headerFindings(folder.file("report.txt"), clean.report).empty());
    for (const Tampering& tampering : plainCases()) {
        SCOPED_TRACE(tampering.name);
        // Each change gets a fresh copy, so that the cases do not build on one another. The copy
        // holds its own parsed report, and the entries a change looks up come from there.
        Lines changed = clean;
        const int line = tampering.change(changed);
        ASSERT_NE(line, 0) << "the report holds no place for this change";
        const std::string bytes = changed.text();
        const Result<Report> reading = readReport(bytes);
        // The changed report must still parse. A change that the reader already refuses would
        // never reach the audit that this test is about.
        ASSERT_TRUE(reading) << reading.failure().line << ": " << reading.failure().message;
        AuditResult result = auditReport(*reading);
        // The header check reads the file and not the parsed report, so the changed bytes have to
        // be on disk before it runs.
        writeFile(folder.file("report.txt"), bytes);
        const auto headers = headerFindings(folder.file("report.txt"), *reading);
        result.findings.insert(result.findings.end(), headers.begin(), headers.end());
        bool named = false;
        std::string all;
        for (const AuditFinding& finding : result.findings) {
            // One change may cause several findings, and it is enough that one of them has both
            // the line and the words. The others are gathered as text only to explain a failure.
            named |=
                finding.line == line && finding.message.find(tampering.says) != std::string::npos;
            all += std::to_string(finding.line) + ": " + finding.message + "\n";
        }
        EXPECT_TRUE(named) << "wanted line " << line << ": ..." << tampering.says << "...\ngot:\n"
                           << all;
    }
}

// A report with its run log, as a run with --log leaves them.
struct LoggedReport {
    // Must stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    TempFolder folder;
    std::string report = folder.file("report.txt");
    std::string log = folder.file("run.jsonl");
    std::string bytes;
};

// Forwards a run's events to its log and asks the run to stop after
// `stopAfter` improvements (0: never).
class StoppingLog final : public RunObserver {
  public:
    StoppingLog(RunLog& log, int stopAfter, std::atomic<int>& stop)
        : log_(log), stopAfter_(stopAfter), stop_(stop) {}
    void runStart(const RunStartEvent& event) override { log_.runStart(event); }
    void stageStart(int stageSize, std::uint32_t seed) override {
        log_.stageStart(stageSize, seed);
    }
    void improvement(const ImprovementEvent& event) override {
        log_.improvement(event);
        if (++improvements_ == stopAfter_) stop_.store(SIGINT);
    }
    void stageEnd(const StageOutcome& summary) override { log_.stageEnd(summary); }
    void runEnd(const ExperimentResult& result) override { log_.runEnd(result); }

  private:
    // Held by reference, like the stop flag, so both must outlive the observer. In runLogged they
    // are declared before it.
    RunLog& log_;
    int stopAfter_;
    std::atomic<int>& stop_;
    int improvements_ = 0;
};

// Runs an experiment with the report and log paths of `logged`, replacing whatever paths the
// options held. Calling it again with the same object adds to both files, which is how one report
// comes to hold two runs. A failed ASSERT in here returns from this helper only; the calling test
// goes on.
void runLogged(LoggedReport& logged, const ExperimentSettings& settings, RunOptions options,
               int stopAfter = 0) {
    options.reportPath = logged.report;
    options.logPath = logged.log;
    RunLog log(logged.log);
    ASSERT_FALSE(log.open());
    // A negative count: stopped before the run starts.
    std::atomic<int> stop{stopAfter < 0 ? SIGINT : 0};
    StoppingLog observer(log, stopAfter, stop);
    (void)runExperiment(settings, options, nullptr, &observer, &stop);
    ASSERT_FALSE(log.failure());
    // Keeps the report as the run left it, so a test can overwrite the file with a changed text
    // and still have the original to compare with or cut from.
    logged.bytes = readFile(logged.report);
}

// The first difference the replay finds in the report as it is now.
std::optional<AuditFinding> replayDifference(const LoggedReport& logged) {
    // Works from the files on disk, so a changed report must be written before the call. An empty
    // result means that the replay agrees with the report.
    const Result<ReplayPlan> plan = replayFromLog(logged.log, logged.report);
    EXPECT_TRUE(plan) << plan.failure().message;
    // A plan that could not be made is returned as a finding at line -1. An empty result here
    // would look like a report that replays without a difference.
    if (!plan) return AuditFinding{-1, plan.failure().message};
    const auto compared = compareWithReplay(logged.report, *plan);
    EXPECT_TRUE(compared) << compared.failure().message;
    if (!compared) return AuditFinding{-1, compared.failure().message};
    return *compared;
}

// Every change, also those the report alone cannot show, is named by the
// replay from the run log at the first line where the report differs from
// the run's, with the line the run wrote there.
TEST(AuditTampering, TheReplayFromTheLogNamesEveryChangeAtItsFirstLine) {
    LoggedReport logged;
    RunOptions options;
    options.seed = 9;
    runLogged(logged, smallSettings(), options);
    ASSERT_FALSE(replayDifference(logged));
    const Lines clean = linesOf(logged.bytes);
    std::vector<Tampering> cases = plainCases();
    cases.insert(cases.end(), replayOnlyCases().begin(), replayOnlyCases().end());
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.name);
        Lines changed = clean;
        ASSERT_NE(tampering.change(changed), 0) << "the report holds no place for this change";
        const std::string bytes = changed.text();
        writeFile(logged.report, bytes);
        // The first line that differs, and what the run wrote there.
        const std::vector<std::string> now = splitLines(bytes);
        // Counts the equal lines at the start, giving an index from 0, hence the + 1 when it is
        // compared with the finding's line. When one text is the beginning of the other, it stops
        // at the length of the shorter.
        std::size_t at = 0;
        while (at < now.size() && at < clean.lines.size() && now[at] == clean.lines[at])
            ++at;
        const std::optional<AuditFinding> difference = replayDifference(logged);
        ASSERT_TRUE(difference);
        EXPECT_EQ(difference->line, static_cast<int>(at) + 1) << difference->message;
        // Two outcomes are possible. Within the original text the replay must quote the line the
        // run wrote there; past its end, as with a second run appended, it must say that the run's
        // text is over and quote the extra line. That quote exists because the texts are known to
        // differ.
        const std::string says =
            at < clean.lines.size()
                ? "writes '" + quotedLine(clean.lines[at]) + "' here"
                : "ends before this line; the report goes on with '" + quotedLine(now[at]) + "'";
        EXPECT_NE(difference->message.find(says), std::string::npos) << difference->message;
    }
}

// A log whose settings make another header is named at the header's line
// without its attempts being run: here 2,147,483,647 attempts a stage, which
// would take hours, against the report's.
TEST(AuditTampering, AReplayWhoseHeaderDiffersStopsThere) {
    LoggedReport logged;
    RunOptions options;
    options.seed = 9;
    runLogged(logged, smallSettings(), options);
    std::string log = readFile(logged.log);
    const std::string attempts =
        "\"attempts\":" + std::to_string(smallSettings().attemptsPerStage) + ",";
    const std::size_t at = log.find(attempts);
    ASSERT_NE(at, std::string::npos) << log.substr(0, 400);
    log.replace(at, attempts.size(), "\"attempts\":2147483647,");
    writeFile(logged.log, log);
    const std::optional<AuditFinding> difference = replayDifference(logged);
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->line, 4);
    EXPECT_NE(difference->message.find("writes 'Intentos: 2147483647' here"), std::string::npos)
        << difference->message;
}

// Reports as runs write them replay the same: clock-seeded, one seed per
// stage, several threads, a stop score, two runs in one report and log, and a
// run stopped part way, whose report may end after any whole text it wrote
// but not before the last one its log records.
TEST(AuditTampering, ReportsAsRunsWriteThemReplayTheSame) {
    {
        LoggedReport logged;
        ExperimentSettings settings = smallSettings();
        RunOptions clock;
        clock.jobs = 3;
        runLogged(logged, settings, clock);
        RunOptions perStage;
        // One seed for each of the three stages of smallSettings, in place of a single seed for
        // the run.
        perStage.stageSeeds = {4, 8, 15};
        settings.stopAt = 40.0;
        runLogged(logged, settings, perStage);
        // A third run, stopped before it began, wrote nothing.
        runLogged(logged, settings, perStage, -1);
        // The run stopped before its start leaves the report at two runs but still adds an entry
        // to the log, whose last line is checked next. The replay must cope with a logged run that
        // has no text.
        ASSERT_EQ(linesOf(logged.bytes).report.runs.size(), 2u);
        ASSERT_NE(splitLines(readFile(logged.log)).back().find("\"status\":\"stopped\""),
                  std::string::npos);
        const auto difference = replayDifference(logged);
        EXPECT_FALSE(difference) << difference->line << ": " << difference->message;
        // The second run's last text gone.
        writeFile(logged.report, logged.bytes.substr(0, logged.bytes.size() - 64));
        const auto cut = replayDifference(logged);
        ASSERT_TRUE(cut);
        EXPECT_NE(cut->message.find("the replay of run 2 of"), std::string::npos) << cut->message;
    }
    {
        // Clock-seeded and stopped at its third improvement, in its first or
        // second stage: the log knows the seeds of the stages begun alone.
        LoggedReport clockStopped;
        runLogged(clockStopped, smallSettings(), RunOptions{}, 3);
        ASSERT_NE(readFile(clockStopped.log).find("\"status\":\"stopped\""), std::string::npos);
        ASSERT_EQ(readFile(clockStopped.log).find("\"stage\":15"), std::string::npos);
        const auto difference = replayDifference(clockStopped);
        EXPECT_FALSE(difference) << difference->line << ": " << difference->message;
    }
    LoggedReport stopped;
    RunOptions options;
    options.seed = 21;
    runLogged(stopped, smallSettings(), options, 10);
    ASSERT_NE(readFile(stopped.log).find("\"status\":\"stopped\""), std::string::npos);
    const auto difference = replayDifference(stopped);
    EXPECT_FALSE(difference) << difference->line << ": " << difference->message;
    // Its last entry, which the log records, deleted.
    const Lines lines = linesOf(stopped.bytes);
    Lines shorter = lines;
    const int first = deleteLines(shorter, entrySpan(*lines.entries().back()));
    writeFile(stopped.report, shorter.text());
    const auto missing = replayDifference(stopped);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->line, first);
    EXPECT_NE(missing->message.find("the report ends here"), std::string::npos) << missing->message;
}

struct VerbRun {
    // Starts at a value that differs from the statuses 0, 1 and 2 the tests expect, so a result
    // that was never filled in cannot pass for one of them.
    int status = -1;
    std::string out;
    std::string err;
};

// Takes over the file: it goes back to the start, since the writing left the position at the end,
// reads blocks until one comes back empty, and closes it. The handle must not be used afterwards,
// and a temporary file is gone once closed.
std::string contentOf(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

VerbRun runVerb(std::vector<std::string> words) {
    words.insert(words.begin(), "tolvane");
    std::vector<const char*> argv;
    // The pointers lead into the strings of `words`, so the program's name has to be inserted
    // before this loop, and the vector must not change until the command has returned.
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    VerbRun run;
    run.status =
        runVerbCommand(static_cast<int>(argv.size()), argv.data(), registeredVerbs(), out, err);
    run.out = contentOf(out);
    run.err = contentOf(err);
    return run;
}

// audit --log and --sweep as a user runs them: status 0 and the reports
// counted as replayed when they are the runs', status 1 and one line naming
// the first line that differs otherwise, status 2 for a record that cannot
// tell the run.
TEST(AuditTampering, AuditReplaysFromALogOrASweepsResults) {
    LoggedReport logged;
    RunOptions options;
    options.seed = 9;
    runLogged(logged, smallSettings(), options);
    VerbRun same = runVerb({"audit", logged.report, "--log", logged.log});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("re-scored exactly, 1 of 1 report as replayed\n"), std::string::npos)
        << same.out;
    std::string changed = logged.bytes;
    changed.replace(changed.find("Intentos: 3000"), 14, "Intentos: 3001");
    writeFile(logged.report, changed);
    // On several threads the replay is the same.
    VerbRun differs = runVerb({"audit", logged.report, "--log", logged.log, "--jobs", "3"});
    EXPECT_EQ(differs.status, 1);
    EXPECT_EQ(differs.out.rfind(logged.report + ":4: the replay of run 1 of " + logged.log +
                                    " (line 1) writes 'Intentos: 3000' here; the report has "
                                    "'Intentos: 3001'\n",
                                0),
              0u)
        << differs.out;
    EXPECT_NE(differs.out.find(", 0 of 1 report as replayed, 1 mismatch\n"), std::string::npos)
        << differs.out;

    // A sweep's report of one seed, named by the sweep or given its seed.
    TempFolder folder;
    const std::string results = folder.file("s.jsonl");
    const std::string reports = folder.file("reports");
    std::filesystem::create_directory(reports);
    ASSERT_EQ(runVerb({"sweep", "--seeds", "3-4", "--attempts", "3000", "--stages", "2",
                       "--reports", reports, "--out", results, "--quiet"})
                  .status,
              0);
    const std::string seed4 = reports + "/seed-4.txt";
    EXPECT_EQ(runVerb({"audit", seed4, "--sweep", results}).status, 0);
    const std::string copy = folder.file("copy.txt");
    writeFile(copy, readFile(seed4));
    EXPECT_EQ(runVerb({"audit", copy, "--sweep", results, "--seed", "4"}).status, 0);
    VerbRun otherSeed = runVerb({"audit", copy, "--sweep", results, "--seed", "3"});
    EXPECT_EQ(otherSeed.status, 1);
    EXPECT_NE(otherSeed.out.find("the replay of seed 3 of " + results), std::string::npos)
        << otherSeed.out;
    // Several reports of the sweep at once: the results are read once, the
    // replays run on several threads, and each report's findings stay its own,
    // in the order of the reports.
    const std::string misnamed = folder.file("other/seed-3.txt");
    std::filesystem::create_directory(folder.file("other"));
    writeFile(misnamed, readFile(seed4));
    const std::vector<std::string> several = {"audit",   seed4,  misnamed, reports + "/seed-3.txt",
                                              "--sweep", results};
    std::vector<std::string> onThreads = several;
    onThreads.insert(onThreads.end(), {"--jobs", "3"});
    const VerbRun oneByOne = runVerb(several);
    const VerbRun atOnce = runVerb(onThreads);
    EXPECT_EQ(oneByOne.status, 1);
    EXPECT_EQ(atOnce.status, 1);
    EXPECT_EQ(atOnce.out, oneByOne.out);
    EXPECT_EQ(atOnce.out.rfind(misnamed + ":", 0), 0u) << atOnce.out;
    EXPECT_NE(atOnce.out.find("the replay of seed 3 of " + results), std::string::npos)
        << atOnce.out;
    EXPECT_NE(atOnce.out.find("3 reports, "), std::string::npos) << atOnce.out;
    EXPECT_NE(atOnce.out.find(", 2 of 3 reports as replayed, 1 mismatch\n"), std::string::npos)
        << atOnce.out;

    // The help says what the report alone shows and what takes the replay.
    const VerbRun help = runVerb({"audit", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* says : {"What the audit can see", "What it cannot see: an entry deleted",
                             "--log FILE (the run log", "--sweep FILE (the results of the sweep"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;

    // What cannot tell the run: one line, status 2.
    const std::string notALog = folder.file("not.jsonl");
    writeFile(notALog, "hello\n");
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"audit", copy, "--sweep", results},
             {"audit", copy, "--sweep", results, "--seed", "7"},
             {"audit", copy, "--log", notALog},
             {"audit", copy, "--seed", "3"},
             {"audit", copy, "--jobs", "3"},
             {"audit", copy, "--log", logged.log, "--sweep", results},
         }) {
        const VerbRun refused = runVerb(words);
        EXPECT_EQ(refused.status, 2) << words.back() << ": " << refused.out << refused.err;
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_EQ(refused.err.rfind("tolvane: audit: ", 0), 0u) << refused.err;
    }
}

// The checks of what no run writes find nothing in the reports of runs, under
// settings that change every rule they read.
TEST(AuditTampering, ReportsOfRunsUnderOtherSharesHoldNothingNoRunWrites) {
    // Each change is a list of fields with their values, named by pointers to members so that one
    // loop can apply them. Where a share of the expression pool changes, others change with it to
    // keep the sum at 100: an x share of 0 goes with 67 digits beside the 33 parentheses.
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
        TempFolder folder;
        const std::string bytes = reportOf(settings, 4);
        const Lines report = linesOf(bytes);
        AuditResult result = auditReport(report.report);
        // Without entries the audit would have nothing to judge, and the lack of findings would
        // prove nothing about these settings.
        EXPECT_GT(result.entries, 0);
        writeFile(folder.file("report.txt"), bytes);
        const auto headers = headerFindings(folder.file("report.txt"), report.report);
        result.findings.insert(result.findings.end(), headers.begin(), headers.end());
        for (const AuditFinding& finding : result.findings)
            ADD_FAILURE() << finding.line << ": " << finding.message;
    }
}

// Every expression the generator writes passes its check, under settings that
// change the pool, the cap and the length bound; texts it never writes fail.
TEST(AuditTampering, TheExpressionCheckTakesEveryGeneratedTextAndNoOther) {
    // The numbers are the length bound and then the shares of x, digits and parentheses, which add
    // up to 100 in each row. The rows reach for the ends: a length of 0, a pool of digits only,
    // one with 90 parentheses and a length of 200.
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
        // Mind the order of the arguments: the pool takes digits before x, while generate below
        // takes x before digits. They are plain numbers, so a swap would compile and merely draw
        // from other shares than the check is told.
        ASSERT_EQ(generator.fillPool(digits, xs, parens), 1);
        RandomSource random;
        // The seed follows from the row, 2033 for length 2 and an x share of 33, so a failure
        // comes back on the next run, and the rows draw from different sequences.
        random.seed(static_cast<std::uint32_t>(length * 1000 + xs));
        for (int i = 0; i < 20000; ++i) {
            generator.generate(length, xs, digits, random);
            const auto problem = checkGeneratedExpression(generator.text, settings);
            // Stops at the first text refused, since one is enough to show that the generator and
            // the check disagree.
            ASSERT_FALSE(problem) << problem->message;
        }
    }
    const GenerationSettings fixed = GENERATION_SETTINGS;
    // Each text breaks the form in its own way: too short, too long, a division by 0, unbalanced
    // or empty groups, two operators in a row, an unknown symbol, an operator at the end, or too
    // many groups for its length. 'x+1' is refused here while '(x)+1' is accepted below, so how a
    // group counts towards the length matters.
    for (const char* text : {"x", "x+1", "1+2+3+4", "1/0+x", "(x+1", "x+1)", "()+1+2", "x++1",
                             "x+y+1", "x+1+", "(((x)))+1+2", "((x)+1)+2"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(checkGeneratedExpression(text, fixed));
    }
    // The counterpart to the list above, to show that the check does not simply refuse
    // hand-written texts. They include nested groups, a group around the whole text and a division
    // by something other than the digit 0.
    for (const char* text : {"x*9+x", "((3)/x)", "1-(x+7)", "(x)+1", "(1+x)"})
        EXPECT_FALSE(checkGeneratedExpression(text, fixed)) << text;
}

} // namespace
} // namespace tolvane
