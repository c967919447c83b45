// tolvane sweep-report RESULTS... -o study.html: a study's page, one
// self-contained HTML file.
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/study_options.hpp"
#include "cli/sweep_verbs.hpp"
#include "records/reproduce.hpp"
#include "sweep/size_comparison.hpp"
#include "sweep/study_page.hpp"

namespace tolvane {

namespace {

// Holds the option texts that CLI11 fills in during the parse. run() checks them, compares the
// files and builds the whole page in memory. The write is its last step, so any earlier failure
// leaves the output untouched.
class SweepReportVerb final : public Verb {
  public:
    // CLI11 keeps references to the fields bound here and fills them during the parse, so the
    // object must stay alive and in place until then.
    explicit SweepReportVerb(CLI::App& command) : command_(command) {
        command.add_option("FILE", paths_,
                           "Results files of one experiment (shards, or sweeps of other budgets), "
                           "each seed once; or of several variants, compared");
        addOutputOption(command, output_, "The HTML file to write")->required();
        addQuestionOptions(command, question_);
        addLabelOption(command, labels_);
        addPictureOptions(command, picture_, false);
        command
            .add_option("--compare-sizes", sizeSets_,
                        "Test whether these stage sizes differ (chi-square of the success rates, "
                        "log-rank of the run times) in each variant at every target and budget; "
                        "repeated for several sets")
            ->type_name("SIZES");
    }

    int run(std::FILE* out, std::FILE* err) override {
        // required() asks only that the option is present, so an explicitly empty path gets this
        // far. writeResultFor takes an empty path as standard output, so without this check the
        // page would go there.
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "sweep-report", *problem);
        if (auto problem = readQuestion(question_))
            return verbFailure(err, "sweep-report", *problem);
        // Set on every run, whatever the options said.
        question_.question.budgetCurve = true;
        std::vector<std::vector<int>> sets;
        // Each text becomes a set of its own, so two texts give two separate tests. A text that
        // does not parse ends the verb before the files are compared.
        for (const std::string& text : sizeSets_) {
            Result<std::vector<int>> sizes = parseStageSizes(text);
            if (!sizes)
                return verbFailure(err, "sweep-report",
                                   Failure::usage("--compare-sizes: " + sizes.failure().message));
            sets.push_back(std::move(*sizes));
        }
        const Result<std::vector<LabelledFile>> given = studyFiles(paths_, labels_);
        if (!given) return verbFailure(err, "sweep-report", given.failure());
        // Kept for the write at the end, which refuses an output path that names one of these
        // files.
        std::vector<std::string> read;
        for (const LabelledFile& file : *given)
            read.push_back(file.path);
        // Filled by compareVariantFiles through the pointer; both kinds of page need it beside the
        // comparison.
        std::vector<SweepFile> files;
        Result<VariantComparison> comparison =
            compareVariantFiles(*given, question_.question, err, &files);
        if (!comparison) return verbFailure(err, "sweep-report", comparison.failure());
        // Changes the summary in place, so it has to come before the page is built from it.
        if (comparison->variants.size() == 1) addBestReadings(comparison->summaries.front());
        const std::vector<SizeComparison> sizes = compareSizes(*comparison, sets);
        // The number of variants picks the page, not the number of files: three shards of one
        // variant still get studyPage.
        const std::string page =
            comparison->variants.size() == 1
                ? studyPage(files, comparison->summaries.front(), commandLine(),
                            pictureStyle(picture_), &*comparison, sizes)
                : comparisonPage(files, *comparison, commandLine(), pictureStyle(picture_), sizes);
        return writeResultFor("sweep-report", output_, page, withSettingsRecords(read), out, err);
    }

  private:
    // The command that makes this page again, as the page shows it, quoted
    // for a POSIX shell.
    std::string commandLine() const {
        // The files come before the options because CLI11 lets an option bound to a vector take
        // several values: a path right after --compare-sizes could be read as one more set.
        // Quoting aside, a.jsonl with output p.html gives "tolvane sweep-report a.jsonl -o
        // p.html".
        std::string line = "tolvane sweep-report";
        for (const std::string& path : paths_)
            line += " " + shellPath(path);
        std::vector<std::string> options;
        for (const std::string& label : labels_)
            options.insert(options.end(), {"--label", label});
        // An empty text stands for an option that was not given, which is left out of the command.
        if (!question_.targets.empty())
            options.insert(options.end(), {"--target", question_.targets});
        if (!question_.targetSet.empty())
            options.insert(options.end(), {"--targets", question_.targetSet});
        if (!question_.budgets.empty())
            options.insert(options.end(), {"--budget", question_.budgets});
        // Name and value form one word with "=", so a series that begins with a minus sign stays
        // attached to its option.
        if (!question_.holdoutInputs.empty())
            options.insert(options.end(), {"--holdout-inputs=" + question_.holdoutInputs,
                                           "--holdout-outputs=" + question_.holdoutOutputs});
        for (const std::string& set : sizeSets_)
            options.insert(options.end(), {"--compare-sizes", set});
        for (const auto& [name, value] :
             {std::pair{"--width", &picture_.width}, std::pair{"--height", &picture_.height},
              std::pair{"--font-size", &picture_.fontSize}})
            if (!value->empty()) options.insert(options.end(), {name, *value});
        // The path is appended after shellCommand has run, because it is quoted by shellPath, as
        // the input files are.
        options.emplace_back("-o");
        return line + " " + shellCommand(options) + " " + shellPath(output_);
    }

    CLI::App& command_;
    std::vector<std::string> paths_;
    std::string output_;
    // Has two readers: run() passes on the question inside it, and commandLine() prints its option
    // texts.
    QuestionOptions question_;
    PictureOptions picture_;
    std::vector<std::string> labels_;
    // Kept as typed: run() parses them into sets of its own, and commandLine() repeats them
    // unchanged.
    std::vector<std::string> sizeSets_;
};

} // namespace

// The verb keeps a reference to the command, which must therefore outlive it.
std::unique_ptr<Verb> makeSweepReportVerb(CLI::App& command) {
    return std::make_unique<SweepReportVerb>(command);
}

} // namespace tolvane
