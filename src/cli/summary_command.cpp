// tolvane summary REPORT [--run K]: a table per run and its best program.
#include <limits>
#include <string>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/experiment_knobs.hpp"
#include "programs/simplify.hpp"
#include "results/text_table.hpp"

namespace tolvane {

namespace {

std::string runTitle(const ReportRun& run) {
    return "Run " + std::to_string(run.number) + " (line " + std::to_string(run.line) +
           "): " + std::to_string(run.settings.attemptsPerStage) +
           " attempts per stage, step limit " + std::to_string(run.settings.stepLimit) +
           (run.complete ? "" : "; incomplete: " + run.incompleteReason) +
           "\n  inputs:  " + run.settings.inputSeries +
           "\n  outputs: " + run.settings.outputSeries +
           "\n  generation: " + generationText(run.settings.generation) + "\n";
}

std::string runSummary(const ReportRun& run) {
    std::string text = runTitle(run);
    std::vector<std::vector<std::string>> rows = {
        {"stage", "entries", "best score", "attempt", "instructions", "effective"}};
    const ReportEntry* best = nullptr;
    for (const ReportStage& stage : run.stages) {
        if (stage.entries.empty()) {
            rows.push_back({std::to_string(stage.size), "0", "-", "-", "-", "-"});
            continue;
        }
        const ReportEntry& last = stage.entries.back(); // the stage's best: scores fall
        rows.push_back(
            {std::to_string(stage.size), std::to_string(stage.entries.size()), last.scoreText,
             std::to_string(last.attempt), std::to_string(last.instructions.size()),
             last.listingProblem.empty() ? std::to_string(effectiveSize(
                                               last.instructions, run.settings.stepLimit,
                                               run.settings.inputSeries, run.settings.outputSeries))
                                         : "-"});
        if (best == nullptr || last.score < best->score) best = &last;
    }
    text += alignedTable(rows);
    if (best == nullptr) return text + "No entries.\n";
    text += "Best program: score " + best->scoreText + ", stage " +
            std::to_string(best->stageSize) + ", attempt " + std::to_string(best->attempt) +
            " (line " + std::to_string(best->line) + ")\n";
    return text + best->listing;
}

class SummaryVerb final : public Verb {
  public:
    explicit SummaryVerb(CLI::App& command) {
        command.add_option("REPORT", path_, "Report to summarise")->required();
        command.add_option("--run", runText_, "Only run K, counted from 1 in file order")
            ->type_name("K")
            ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (!runText_.empty()) run_ = static_cast<int>(wholeNumber(runText_));
        const std::optional<Report> report = readReportFor("summary", path_, err);
        if (!report) return 2;
        const auto runs = static_cast<int>(report->runs.size());
        if (run_ > runs)
            return verbFailure(err, "summary",
                               "--run " + std::to_string(run_) + ": " + path_ + " holds " +
                                   std::to_string(runs) + (runs == 1 ? " run" : " runs"),
                               2);
        std::string text;
        for (const ReportRun& run : report->runs) {
            if (run_ != 0 && run.number != run_) continue;
            if (!text.empty()) text += '\n';
            text += runSummary(run);
        }
        if (!writeOutput(out, latin1ToUtf8(text)))
            return verbFailure(err, "summary", "cannot write to standard output", 1);
        return 0;
    }

  private:
    std::string path_;
    std::string runText_;
    int run_ = 0; // 0: every run (summary) or the last (plot)
};

} // namespace

std::unique_ptr<Verb> makeSummaryVerb(CLI::App& command) {
    return std::make_unique<SummaryVerb>(command);
}

} // namespace tolvane
