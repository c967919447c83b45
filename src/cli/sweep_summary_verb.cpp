// tolvane sweep-summary: what the seeds of a sweep found, per stage size.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/study_request.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/study_options.hpp"
#include "cli/sweep_verbs.hpp"
#include "sweep/size_comparison.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

namespace {

// Turns results files into one text: a table, CSV or JSON Lines. The text is complete in memory
// before anything is written, so a failure on the way leaves no partial summary. One variant is
// shown by its own summary, any other number by the comparison.
class SweepSummaryVerb final : public Verb {
  public:
    // The fields are bound by reference and filled when CLI11 parses, after this constructor has
    // returned.
    explicit SweepSummaryVerb(CLI::App& command) : command_(command) {
        command.add_option("FILE", paths_,
                           "Results files of one sweep, such as its shards, each seed once; or of "
                           "several variants, compared");
        command
            .add_option("--below", belowText_,
                        "Also give the share of seeds scoring below each of these numbers")
            ->type_name("LIST");
        addFormatOption(
            command, format_,
            "table (with each stage's best program), csv (RFC 4180; also the "
            "quartiles) or jsonl, numbers exact in csv and jsonl; table on a terminal, csv "
            "otherwise");
        command.add_flag("--csv", csv_, "The same as --format csv");
        addOutputOption(command, output_, "Write to FILE instead of standard output");
        addQuestionOptions(command, question_);
        addLabelOption(command, labels_);
        command
            .add_option("--compare-sizes", sizeSets_,
                        "Test whether these stage sizes differ (chi-square of the success rates, "
                        "log-rank of the run times) in each variant at every target and budget; "
                        "repeated for several sets (in the table, the default then also into a "
                        "file or a pipe, and in jsonl)")
            ->type_name("SIZES");
    }

    int run(std::FILE* out, std::FILE* err) override {
        // Leaving the option out is fine here and means standard output. Only a path given as
        // empty is refused, since writeResultFor could not tell the two apart.
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "sweep-summary", *problem);
        // Only a contradiction is refused: --csv with --format csv passes, --csv with --format
        // table ends with status 2.
        if (csv_ && !format_.empty() && format_ != "csv")
            return verbFailure(err, "sweep-summary",
                               "--csv and --format " + format_ + ": choose one format", 2);
        // Stays empty without --below, and also when its text is empty.
        std::vector<double> thresholds;
        if (!belowText_.empty()) {
            auto below = parseThresholds(belowText_);
            if (!below)
                return verbFailure(err, "sweep-summary", "--below: " + below.failure().message,
                                   below.failure().status);
            thresholds = std::move(*below);
        }
        if (auto problem = readQuestion(question_))
            return verbFailure(err, "sweep-summary", *problem);
        // Thresholds have an option of their own in this verb, so they are put into the question
        // by hand before summarizeStudy receives it.
        question_.question.thresholds = thresholds;
        std::vector<std::vector<int>> sets;
        // Parsed before the files are summarized, so a mistyped set fails early. The order of the
        // options is the order of the sets.
        for (const std::string& text : sizeSets_) {
            Result<std::vector<int>> sizes = parseStageSizes(text);
            if (!sizes)
                return verbFailure(err, "sweep-summary",
                                   Failure::usage("--compare-sizes: " + sizes.failure().message));
            sets.push_back(std::move(*sizes));
        }
        const Result<std::vector<LabelledFile>> files = studyFiles(paths_, labels_);
        if (!files) return verbFailure(err, "sweep-summary", files.failure());
        // The paths to protect: withSettingsRecords adds the settings record of each, and the
        // write refuses an output that names any of them.
        std::vector<std::string> read;
        for (const LabelledFile& file : *files)
            read.push_back(file.path);
        Result<VariantComparison> comparison = summarizeStudy({*files, question_.question}, err);
        if (!comparison) return verbFailure(err, "sweep-summary", comparison.failure());
        // Works on the summary in place, so it must run before the text is made from that same
        // summary below.
        if (comparison->variants.size() == 1) addBestReadings(comparison->summaries.front());
        // Folds --csv into --format. An empty text from here on means that no format was asked
        // for, which the next two steps tell apart from an explicit choice.
        const std::string asked = csv_ ? "csv" : format_;
        // Refuses only a CSV that was asked for. When CSV would merely be the default, as into a
        // pipe, the choice below turns to the table instead.
        if (!sets.empty() && asked == "csv")
            return verbFailure(err, "sweep-summary",
                               "--compare-sizes: its tests are given in the table and in jsonl, "
                               "not in the CSV of stage rows",
                               2);
        // The tests have no place in the CSV of stage rows: with them and no
        // format asked for, the table, also into a file or a pipe.
        const DataFormat format =
            !sets.empty() && asked.empty() ? DataFormat::Table : chosenFormat(asked, output_, out);
        // Both branches offer the same three formats, with the table as the last case; a new
        // format needs a place in both, and in the tests' part below.
        std::string text;
        if (comparison->variants.size() == 1) {
            const SweepSummary& summary = comparison->summaries.front();
            text = format == DataFormat::Csv     ? summaryCsv(summary)
                   : format == DataFormat::Jsonl ? summaryJsonl(summary)
                                                 : summaryTable(summary);
        } else {
            text = format == DataFormat::Csv     ? comparisonCsv(*comparison)
                   : format == DataFormat::Jsonl ? comparisonJsonl(*comparison)
                                                 : comparisonTable(*comparison);
        }
        // The tests follow the summary in the same text. JSON Lines are appended directly, so that
        // no empty line comes between records, while the table is set off by a line feed. Without
        // sets nothing is computed or added.
        if (!sets.empty()) {
            const std::vector<SizeComparison> tests = compareSizes(*comparison, sets);
            text += format == DataFormat::Jsonl ? sizeComparisonJsonl(*comparison, tests)
                                                : "\n" + sizeComparisonTable(*comparison, tests);
        }
        // With no --output the path is empty and the text goes to `out`; the status of the write
        // is the verb's exit status.
        return writeResultFor("sweep-summary", output_, text, withSettingsRecords(read), out, err);
    }

  private:
    CLI::App& command_;
    std::vector<std::string> paths_;
    std::string belowText_;
    // Empty when --format was not given; run() relies on this to choose a default.
    std::string format_;
    std::string output_;
    bool csv_ = false;
    QuestionOptions question_;
    std::vector<std::string> labels_;
    // One text for each set, parsed in run(), where a bad one can be reported as this verb's
    // failure.
    std::vector<std::string> sizeSets_;
};

} // namespace

// The command must outlive the verb, which asks it in run() whether --output was given.
std::unique_ptr<Verb> makeSweepSummaryVerb(CLI::App& command) {
    return std::make_unique<SweepSummaryVerb>(command);
}

} // namespace tolvane
