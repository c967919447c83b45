/*
 * Checks the runs of a read-in report against what the program itself would generate, list and
 * score, and records each disagreement as a finding tied to a line of the report. For each run a
 * RunAudit first checks the header's settings, which decide how far its entries can be checked. It
 * then walks the stages, loading each entry's instructions into one shared Program that lists,
 * compiles and scores them again. The score this yields feeds the check that scores fall within a
 * stage. Separately, HeaderTextAudit reads the report's file forward and compares each run's
 * header lines with the text that its settings format to.
 */
#include "results/audit.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "experiment/report_text.hpp"
#include "experiment/run_experiment.hpp"
#include "io/file_system.hpp"
#include "io/line_source.hpp"
#include "program/program.hpp"
#include "program/program_generation.hpp"
#include "program/score.hpp"
#include "program/target_series.hpp"
#include "search/attempt_kind.hpp"

namespace tolvane {

namespace {

// Six decimals, the form in which scores are compared with the report's text: 0.5 gives
// "0.500000".
std::string printedScore(float score) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Audits one run into `result`.
class RunAudit {
  public:
    RunAudit(const ReportRun& run, AuditResult& result, Program& program)
        : run_(run), result_(result), program_(program),
          // Room for the longest listing a read-back program can have.
          listing_(static_cast<std::size_t>(PROGRAM_CAPACITY) * (EXPRESSION_TEXT_SIZE + 32) + 64,
                   '\0') {}

    // Header findings are placed at fixed offsets from the run's first line: the input series at
    // 1, the output series at 2, the attempts at 3, the step limit at 4 and the shares from 8 on.
    // A bad setting does not end the audit; the entries are still checked as far as the settings
    // allow.
    void check() {
        const bool seriesRead = readSeries();
        // The Program is shared between runs, so this run's limit has to be in place before any
        // entry is scored.
        program_.stepLimit = run_.settings.stepLimit;
        if (run_.settings.attemptsPerStage < 1)
            finding(run_.line + 3, "the attempts per stage " +
                                       std::to_string(run_.settings.attemptsPerStage) +
                                       " are below 1");
        if (run_.settings.stepLimit < 1)
            finding(run_.line + 4,
                    "the step limit " + std::to_string(run_.settings.stepLimit) + " is below 1");
        checkShares();
        // Index STAGE_COUNT is the first stage too many, so the finding points at its line. The
        // surplus stages are still checked below.
        if (run_.stages.size() > static_cast<std::size_t>(STAGE_COUNT))
            finding(run_.stages[STAGE_COUNT].line,
                    "more than " + std::to_string(STAGE_COUNT) + " stages");
        for (const ReportStage& stage : run_.stages) {
            // Both start afresh with each stage: its first entry has no predecessor and must score
            // below INITIAL_BEST_SCORE.
            const ReportEntry* previous = nullptr;
            float previousScore = INITIAL_BEST_SCORE;
            for (const ReportEntry& entry : stage.entries) {
                ++result_.entries;
                const float score = checkEntry(stage, entry, seriesRead);
                checkMutation(stage, entry, previous);
                if (previous != nullptr && entry.attempt <= previous->attempt)
                    finding(entry.line, "attempt " + std::to_string(entry.attempt) +
                                            " does not follow attempt " +
                                            std::to_string(previous->attempt) + " of line " +
                                            std::to_string(previous->line));
                // Written as a negation so that a NaN score is reported too, as is an equal one. A
                // re-scored value is compared at full float precision, so two entries that print
                // the same six decimals can still be in order.
                if (!(score < previousScore))
                    finding(entry.line + 1,
                            "score " + entry.scoreText + " is not below the stage's " +
                                (previous != nullptr
                                     ? "previous score " + previous->scoreText
                                     : "starting score " + printedScore(INITIAL_BEST_SCORE)));
                // The entry becomes the predecessor even when it had findings, so one bad entry
                // does not stop the checks of those after it.
                previous = &entry;
                previousScore = score;
            }
        }
    }

  private:
    void finding(int line, std::string message) {
        result_.findings.push_back({line, std::move(message)});
    }

    // The header's shares must be ones a run generates with; the entries'
    // programs are then checked against what they let the generator write.
    void checkShares() {
        // Sets sharesValid_, which checkEntry reads, so this has to run before the stages are
        // walked.
        const auto failure = checkGeneration(run_.settings.generation);
        sharesValid_ = !failure;
        if (!failure) return;
        // The header line of the first key the message names (its shares'
        // lines come in the order if, eq, expression length, pool, variables).
        int offset = 8;
        for (const auto& [prefix, line] : {std::pair{"if=", 8},
                                           {"assign=", 8},
                                           {"w=", 13},
                                           {"x=", 13},
                                           {"y=", 13},
                                           {"z=", 13},
                                           {"eq=", 9},
                                           {"gt=", 9},
                                           {"lt=", 9},
                                           {"ne=", 9},
                                           {"expression_length=", 10},
                                           {"x_symbols=", 12},
                                           {"parentheses=", 12},
                                           {"digits=", 12}})
            if (failure->message.rfind(prefix, 0) == 0) {
                // The first prefix that starts the message wins. A message that starts with "eq="
                // puts the finding 9 lines below the run's first line; one that matches no prefix
                // keeps the default of 8.
                offset = line;
                break;
            }
        finding(run_.line + offset,
                "the generation shares are none a run writes: " + failure->message);
    }

    // An attempt that the run's strategy makes a mutation (every even one of
    // the alternation) is the stage's best program so far (its
    // previous entry, or before any the stage's first program, of exactly the
    // stage's size) with one instruction drawn anew. Its count is the best's,
    // and exactly one instruction differs, as one that lists the same scores
    // the same and is no improvement.
    void checkMutation(const ReportStage& stage, const ReportEntry& entry,
                       const ReportEntry* previous) {
        // An entry whose listing did not read back is already reported by checkEntry and has no
        // dependable instructions to compare.
        if (attemptKind(run_.settings.search, entry.attempt) != AttemptKind::Mutation ||
            entry.listingProblem)
            return;
        const auto count = static_cast<int>(entry.instructions.size());
        const std::string mutation =
            "attempt " + std::to_string(entry.attempt) + " is a mutation of ";
        if (previous == nullptr) {
            // The first program itself is not in the report at this point, so the size is all that
            // can be checked: in a stage of 5, a first entry that is a mutation must have exactly
            // 5 instructions.
            if (count != stage.size)
                finding(entry.line, mutation + "the stage's first program, of " +
                                        std::to_string(stage.size) + " instructions, but has " +
                                        std::to_string(count));
            return;
        }
        // Without the predecessor's instructions there is nothing to compare with, and its own
        // finding already stands.
        if (previous->listingProblem) return;
        const std::string best = "the program of attempt " + std::to_string(previous->attempt) +
                                 " (line " + std::to_string(previous->line) + ")";
        const auto bestCount = static_cast<int>(previous->instructions.size());
        // Returning on unequal counts also keeps the loop below within previous->instructions,
        // which it indexes by this entry's positions.
        if (count != bestCount) {
            finding(entry.line, mutation + best + ", of " + std::to_string(bestCount) +
                                    " instructions, but has " + std::to_string(count));
            return;
        }
        int differing = 0;
        for (std::size_t k = 0; k < entry.instructions.size(); ++k)
            differing += sameInstruction(entry.instructions[k], previous->instructions[k]) ? 0 : 1;
        if (differing != 1)
            finding(entry.line,
                    mutation + best + ", but " +
                        (differing == 0 ? std::string("no instruction differs")
                                        : std::to_string(differing) + " instructions differ") +
                        " (a mutation draws one anew)");
    }

    // All six fields count whatever the instruction's kind is, and the expressions are compared by
    // their text.
    static bool sameInstruction(const Instruction& a, const Instruction& b) {
        return a.kind == b.kind && a.variable == b.variable && a.comparison == b.comparison &&
               a.inputVariable == b.inputVariable && a.jumpTarget == b.jumpTarget &&
               std::string_view(a.expression) == std::string_view(b.expression);
    }

    // Returns whether entries can be re-scored. Both texts are checked before either result is
    // acted on, so a run with two bad series gets two findings; parsing happens only once both
    // have passed. When this returns false, the entries still get the checks that need no score.
    bool readSeries() {
        const auto input = checkSeriesText(run_.settings.inputSeries);
        const auto output = checkSeriesText(run_.settings.outputSeries);
        if (input) finding(run_.line + 1, "the input series does not read: " + input->message);
        if (output) finding(run_.line + 2, "the output series does not read: " + output->message);
        if (input || output) return false;
        series_ = parseTargetSeries(run_.settings);
        if (series_.inputCount != series_.outputCount) {
            finding(run_.line + 2, "the series have " + std::to_string(series_.inputCount) +
                                       " inputs but " + std::to_string(series_.outputCount) +
                                       " outputs");
            return false;
        }
        return true;
    }

    // Checks one entry; returns the score that the stage's order is checked
    // with: the re-scored one, or the printed one when the entry does not
    // re-score to it.
    float checkEntry(const ReportStage& stage, const ReportEntry& entry, bool seriesRead) {
        // The report's value is narrowed to float because the scores it is ordered against are
        // floats.
        const auto printed = static_cast<float>(entry.score);
        if (entry.stageSize != stage.size)
            finding(entry.line, "an entry of the stage of " + std::to_string(entry.stageSize) +
                                    " in the stage of " + std::to_string(stage.size));
        if (entry.attempt < 1 || entry.attempt > run_.settings.attemptsPerStage)
            finding(entry.line, "attempt " + std::to_string(entry.attempt) + " outside 1 to " +
                                    std::to_string(run_.settings.attemptsPerStage));
        // Everything below needs the instructions, so the entry ends here with its printed score,
        // which still takes part in the order check.
        if (const auto& problem = entry.listingProblem) {
            finding(problem->line, "the listing does not read back: " + problem->message);
            return printed;
        }
        const auto count = static_cast<int>(entry.instructions.size());
        if (count > stage.size)
            finding(entry.listingLine, std::to_string(count) + " instructions in the stage of " +
                                           std::to_string(stage.size));
        // What no run writes: the generator draws a jump's target from 0 to
        // the program's count less one (0 returns). A gp child keeps the
        // targets of its parents' instructions, drawn for programs of up to the
        // stage's size.
        const int targets =
            run_.settings.search.strategy == Strategy::Gp ? std::max(stage.size, count) : count;
        // In a stage of 10, a program of 6 instructions may jump to 0 to 5, but under Gp to 0 to
        // 9, so a jump to 8 is a finding only outside Gp. Instruction k, counted from 0, stands 4
        // + k lines below the listing's first line.
        for (int k = 0; k < count; ++k) {
            const Instruction& instruction = entry.instructions[static_cast<std::size_t>(k)];
            if (instruction.kind == 'I' &&
                (instruction.jumpTarget < 0 || instruction.jumpTarget >= targets))
                finding(entry.listingLine + 4 + k,
                        "instruction " + std::to_string(k + 1) + " jumps to " +
                            std::to_string(instruction.jumpTarget) + ", outside 0 to " +
                            std::to_string(targets - 1) + ", which no run draws");
            // Shares that are themselves invalid give no measure for an instruction; the header's
            // finding stands in for one at each instruction.
            if (!sharesValid_) continue;
            if (auto problem = checkGeneratedInstruction(instruction, run_.settings.generation))
                finding(entry.listingLine + 4 + k,
                        "instruction " + std::to_string(k + 1) +
                            " is none a run writes: " + problem->message);
        }
        // The instructions go into slots 1 to count, leaving slot 0 untouched. Slots beyond count
        // are not cleared here and may hold a longer earlier entry's, so count and the copy belong
        // together.
        program_.count = count;
        std::copy(entry.instructions.begin(), entry.instructions.end(),
                  program_.instructions.begin() + 1);
        // Listing the program again catches text that reads back but is not laid out as the
        // program prints it.
        program_.writeListing(listing_.data(), listing_.size());
        // The listing ends at its NUL, inside the buffer.
        if (entry.listing != std::string_view(listing_.data()))
            finding(entry.listingLine, "the listing does not list back as printed");
        // Either cause has already been reported in the header, so no further finding is made for
        // the missing score.
        if (!seriesRead || program_.stepLimit < 1) return printed;
        // Compiles the instructions just copied in; it has to follow the copy and precede the
        // scoring.
        program_.compileAll();
        // A loop's work bounded as the run's is, whatever step limit the
        // header gives (up to 2^31 - 1): a run that repeats a state ends.
        const float score = scoreProgram(program_, series_, Repeats::EndAtOnce);
        const std::string rescored = printedScore(score);
        // The comparison is between texts because the report holds no more than the printed
        // digits; a float that differs only beyond the sixth decimal counts as exact.
        if (rescored != entry.scoreText) {
            const int listingEnd = entry.listingLine + count + 5;
            finding(entry.line + 1, "score " + entry.scoreText + " in the report, " + rescored +
                                        " re-scored from the listing of lines " +
                                        std::to_string(entry.listingLine) + " to " +
                                        std::to_string(listingEnd));
            // With the printed score the order check judges the report's own figures, and this
            // entry adds nothing to the exact scores.
            return printed;
        }
        ++result_.exact;
        // Keyed by the entry's line in the report, and kept as the full float rather than its
        // printed digits.
        result_.exactScores.emplace(entry.line, score);
        return score;
    }

    // These three are references, so the run, the result and the Program must outlive the audit;
    // RunAuditor::audit uses it as a temporary within one statement.
    const ReportRun& run_;
    AuditResult& result_;
    Program& program_;
    TargetSeries series_;
    // Scratch space that each entry's listing overwrites, sized once in the constructor.
    std::string listing_;
    bool sharesValid_ = true;
};

} // namespace

RunAuditor::RunAuditor() : program_(std::make_unique<Program>()) {}

// Defaulted here, where Program is a complete type, as std::unique_ptr needs in order to delete
// it.
RunAuditor::~RunAuditor() = default;

// Audits one run by itself. An incomplete run gets a note, not a finding, and the entries it does
// have are audited like any others.
AuditResult RunAuditor::audit(const ReportRun& run) {
    AuditResult result;
    result.runs = 1;
    RunAudit(run, result, *program_).check();
    if (!run.complete)
        result.notes.push_back("run " + std::to_string(run.number) + " (line " +
                               std::to_string(run.line) +
                               ") is incomplete: " + run.incompleteReason);
    // Findings do not arise in line order: a re-scoring mismatch on the line after the entry's
    // first comes before an attempt that is out of order on that first line. The stable sort keeps
    // findings of the same line in the order they were made.
    std::stable_sort(result.findings.begin(), result.findings.end(),
                     [](const AuditFinding& a, const AuditFinding& b) { return a.line < b.line; });
    return result;
}

AuditResult auditReport(const Report& report) {
    // Each run's findings lie within its own lines, and runs follow each other
    // in the file: the runs' findings in turn are in line order.
    AuditResult result;
    // One auditor serves all runs, so its Program is allocated once.
    RunAuditor auditor;
    for (const ReportRun& run : report.runs) {
        AuditResult one = auditor.audit(run);
        result.runs += one.runs;
        result.entries += one.entries;
        result.exact += one.exact;
        std::move(one.findings.begin(), one.findings.end(), std::back_inserter(result.findings));
        std::move(one.notes.begin(), one.notes.end(), std::back_inserter(result.notes));
        // The keys are lines of the one report, so entries of different runs do not collide; merge
        // would leave a duplicate key behind in `one`.
        result.exactScores.merge(one.exactScores);
    }
    return result;
}

// A path whose status cannot be had, or that is no regular file, gives an audit without a source,
// which finds nothing. Only a regular file that does not open is a failure.
Result<HeaderTextAudit> HeaderTextAudit::open(const std::string& path) {
    const Result<FileStatus> status = fileStatus(path);
    if (!status || !status->regular()) return HeaderTextAudit(nullptr);
    Result<std::unique_ptr<LineSource>> opened = LineSource::open(path);
    if (!opened) return opened.failure();
    return HeaderTextAudit(std::move(*opened));
}

// Gives at most one finding, the first header line that differs. The source only moves forward and
// line_ keeps its place between calls, so runs must be passed in the order in which they stand in
// the file.
Result<std::optional<AuditFinding>> HeaderTextAudit::check(const ReportRun& run) {
    if (!source_) return std::optional<AuditFinding>();
    char text[HEADER_TEXT_SIZE];
    const std::string_view header(text, formatReportHeader(run.settings, text, sizeof text));
    std::string line;
    bool whole = true;
    std::optional<AuditFinding> finding;
    std::size_t start = 0; // of the header's next line
    while (start < header.size() && source_->next(line, whole)) {
        if (++line_ < run.line) continue;
        const std::size_t end = header.find('\n', start);
        const std::string_view wanted = header.substr(start, end - start);
        start = end + 1;
        // After a mismatch the loop reads on through the header but keeps the first finding.
        if (!finding && line != wanted)
            finding = AuditFinding{line_, "the header reads '" + quotedLine(line) +
                                              "', which no run writes: a run of these settings "
                                              "writes '" +
                                              quotedLine(std::string(wanted)) + "'"};
    }
    // The loop also stops when next() gives no line, so a read failure has to be told apart from
    // the file's end here, before a finding is returned.
    if (source_->failure()) return *source_->failure();
    return finding;
}

} // namespace tolvane
