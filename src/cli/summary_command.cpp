// tolvane summary REPORT [--run K]: a table per run and its best program.
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "io/printable.hpp"
#include "records/record_json.hpp"
#include "records/reproduce.hpp"
#include "render/text_table.hpp"
#include "results/audit.hpp"

namespace tolvane {

namespace {

// The title ends in a line feed, so runSummary can append its table directly. The series texts are
// put in as the report has them; escaping is left to shownOnTerminal, which gets the whole
// summary.
std::string runTitle(const ReportRun& run) {
    return "Run " + std::to_string(run.number) + " (line " + std::to_string(run.line) +
           "): " + std::to_string(run.settings.attemptsPerStage) +
           " attempts per stage, step limit " + std::to_string(run.settings.stepLimit) +
           searchText(run.settings.search) +
           (run.complete ? "" : "; incomplete: " + run.incompleteReason) +
           "\n  inputs:  " + run.settings.inputSeries +
           "\n  outputs: " + run.settings.outputSeries +
           "\n  generation: " + generationText(run.settings.generation) + "\n";
}

std::string runSummary(const ReportRun& run) {
    std::string text = runTitle(run);
    std::vector<std::vector<std::string>> rows = {
        {"stage", "entries", "best score", "attempt", "instructions", "effective"}};
    // Points into the run's own entries, so it is valid only as long as `run` is; it stays null
    // when no stage has an entry.
    const ReportEntry* best = nullptr;
    for (const ReportStage& stage : run.stages) {
        // back() on an empty vector is undefined, so a stage without entries gets its row of
        // dashes here and takes no part in the search for the best.
        if (stage.entries.empty()) {
            rows.push_back({std::to_string(stage.size), "0", "-", "-", "-", "-"});
            continue;
        }
        const ReportEntry& last = stage.entries.back(); // the stage's best: scores fall
        rows.push_back(
            {std::to_string(stage.size), std::to_string(stage.entries.size()), last.scoreText,
             std::to_string(last.attempt), std::to_string(last.instructions.size()),
             effectiveCount(run, last) ? std::to_string(*effectiveCount(run, last)) : "-"});
        // The strict comparison lets the earlier stage win a tie: with stage bests of 4, 2 and 2
        // the second stage is named.
        if (best == nullptr || last.score < best->score) best = &last;
    }
    text += alignedTable(rows);
    // The table is still shown for a run without entries; leaving here also keeps the lines below
    // from following a null pointer.
    if (best == nullptr) return text + "No entries.\n";
    text += "Best program: score " + best->scoreText + ", stage " +
            std::to_string(best->stageSize) + ", attempt " + std::to_string(best->attempt) +
            " (line " + std::to_string(best->line) + ")\n";
    return text + best->listing;
}

// A report's Latin-1 text as UTF-8 for a terminal: its control characters
// (C0 but the line feed, DEL and C1, in a series or a listing) shown as
// "\xNN", so that none of them can steer the terminal.
std::string shownOnTerminal(const std::string& latin1) {
    static const char HEX[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(latin1.size());
    for (const char ch : latin1) {
        // Where char is signed, a byte such as 0x9B would be negative and pass for a value below
        // 0x20, and its shift would index outside HEX.
        const auto c = static_cast<unsigned char>(ch);
        // The test has to run on the Latin-1 bytes, before the conversion. In UTF-8 the letter at
        // 0xC0 becomes C3 80, and its second byte would be taken for a control character. A tab is
        // escaped too, as "\x09"; only the line feed is let through.
        if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0)) {
            safe += "\\x";
            // The high four bits pick the first digit and the low four the second: 0x1B gives 1
            // and 11, so "\x1b".
            safe += HEX[c >> 4];
            safe += HEX[c & 0xF];
        } else {
            safe += ch;
        }
    }
    return latin1ToUtf8(safe);
}

// The rows of a run's stages as CSV or JSON Lines.
void writeStageRows(const std::vector<StageSummaryRow>& rows, DataFormat format, Spool& text) {
    for (const StageSummaryRow& row : rows) {
        if (format == DataFormat::Jsonl) {
            nlohmann::ordered_json json = recordJson("run_stage");
            json["report"] = row.report;
            json["run"] = row.run;
            if (row.seed) json["seed"] = *row.seed;
            json["stage"] = row.stage;
            json["entries"] = row.entries;
            if (row.found) {
                json["score"] = row.score;
                json["score_text"] = row.scoreText;
                json["attempt"] = row.attempt;
                json["instruction_count"] = row.instructionCount;
                if (row.effective) json["effective_instruction_count"] = *row.effective;
            }
            text += jsonLine(json) + '\n';
            continue;
        }
        text += csvField(row.report) + ',' + std::to_string(row.run) + ',' +
                (row.seed ? std::to_string(*row.seed) : "") + ',' + std::to_string(row.stage) +
                ',' + std::to_string(row.entries) + ',';
        if (row.found) {
            text += csvNumber(row.score) + ',' + row.scoreText + ',' + std::to_string(row.attempt) +
                    ',' + std::to_string(row.instructionCount) + ',' +
                    (row.effective ? std::to_string(*row.effective) : std::string());
        } else {
            // The text so far ends in the comma after `entries`, so four more commas make the five
            // blank fields from score to effective_instruction_count.
            text += ",,,,";
        }
        text += "\r\n";
    }
}

// Collects the text of all reports before writing any of it. The option texts are bound to
// members, so the object must stay in place while the line is parsed.
class SummaryVerb final : public Verb {
  public:
    explicit SummaryVerb(CLI::App& command) : command_(command) {
        command.add_option("REPORT", paths_, "Reports to summarise")->required();
        command
            .add_option("--run", runText_,
                        "Only run K of each report, counted from 1 in file order")
            ->type_name("K")
            ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
        command
            .add_option("--log", logs_,
                        "A run log (or a sweep's log) naming the reports' seeds; may be repeated")
            ->type_name("FILE");
        addFormatOption(command, format_,
                        "table (per run, its stages and best program), or csv or jsonl (one row "
                        "per stage of each run); table on a terminal, csv otherwise");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
    }

    int run(std::FILE* out, std::FILE* err) override {
        // The option's check starts at 1, so the 0 that stands for every run cannot be typed by
        // mistake; it remains only when --run is absent.
        if (!runText_.empty()) run_ = static_cast<int>(wholeNumber(runText_));
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "summary", *problem);
        const DataFormat format = chosenFormat(format_, output_, out);
        // Each report is read one run at a time; the text waits in a spool
        // until every report has been read.
        Spool text;
        // Written once, ahead of all reports, so a result without rows still has its header. Its
        // ten names must stay in the order in which writeStageRows puts the fields.
        if (format == DataFormat::Csv)
            text += "report,run,seed,stage,entries,score,score_text,attempt,"
                    "instruction_count,effective_instruction_count\r\n";
        // Declared outside the callback, so that one auditor serves all runs of all reports.
        RunAuditor auditor;
        const auto failure = forEachSummarisedRun(
            {paths_, logs_, run_}, [&](const std::string& path, const ReportRun& run,
                                       const std::map<int, std::uint32_t>& seeds) {
                if (format != DataFormat::Table) {
                    writeStageRows(stageSummaryRows(path, run, seeds, auditor), format, text);
                    return;
                }
                // In table format nothing is in the spool before the first run, so the blank line
                // falls between runs and not ahead of the first. The path is put in front only
                // when several reports make it necessary to tell them apart.
                if (!text.empty()) text += '\n';
                if (paths_.size() > 1) text += printableText(path) + ": ";
                text += shownOnTerminal(runSummary(run));
            });
        // A failure in any report drops what the spool has gathered, so no partial summary is
        // written.
        if (failure) return verbFailure(err, "summary", *failure);
        std::vector<std::string> inputs = paths_;
        inputs.insert(inputs.end(), logs_.begin(), logs_.end());
        return writeResultFor("summary", output_, text, inputs, out, err);
    }

  private:
    CLI::App& command_;
    std::vector<std::string> paths_;
    std::vector<std::string> logs_;
    std::string runText_;
    std::string format_;
    std::string output_;
    int run_ = 0; // 0: every run
};

} // namespace

// Has to run before the parse, as the constructor adds the options to `command`, which must
// outlive the returned verb.
std::unique_ptr<Verb> makeSummaryVerb(CLI::App& command) {
    return std::make_unique<SummaryVerb>(command);
}

} // namespace tolvane
