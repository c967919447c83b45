// tolvane plot REPORT -o FILE.svg [--run K]: the best score of each stage
// against the attempt number.
#include <limits>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "results/commands.hpp"
#include "results/svg_chart.hpp"

namespace tolvane {

namespace {

std::string runChart(const std::string& path, const ReportRun& run) {
    ChartLayout layout;
    layout.title = "Best score by attempt: run " + std::to_string(run.number) + " of " + path +
                   (run.complete ? "" : " (incomplete)");
    layout.subtitle = std::to_string(run.settings.attemptsPerStage) +
                      " attempts per stage, step limit " + std::to_string(run.settings.stepLimit) +
                      ", inputs " + run.settings.inputSeries + " outputs " +
                      run.settings.outputSeries;
    layout.xLabel = "attempt (log scale)";
    layout.yLabel = "best score";
    layout.logX = true;
    std::vector<ChartSeries> series;
    // A stage that a separator closed without any entry still gives a series, one with no points
    // in it.
    for (const ReportStage& stage : run.stages) {
        ChartSeries line;
        line.name = "N = " + std::to_string(stage.size);
        // An entry records an improvement, so the best score stays level from one entry to the
        // next, and after the last one until the stage's final attempt.
        line.step = true;
        line.stepEnd = run.settings.attemptsPerStage;
        for (const ReportEntry& entry : stage.entries)
            line.points.emplace_back(entry.attempt, entry.score);
        series.push_back(std::move(line));
    }
    return renderLineChart(layout, series);
}

class PlotVerb final : public Verb {
  public:
    // CLI11 keeps references to these members and fills them when it parses the command line, so
    // the object has to stay at one address until then.
    explicit PlotVerb(CLI::App& command) {
        command.add_option("REPORT", path_, "Report to plot")->required();
        command.add_option("-o,--output", output_, "The SVG file to write")
            ->type_name("FILE.svg")
            ->required();
        command
            .add_option("--run", runText_,
                        "Run K, counted from 1 in file order (default: the last)")
            ->type_name("K")
            ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
    }

    int run(std::FILE* /*out*/, std::FILE* err) override {
        // The option's check admits 1 and up, which leaves 0 free to mean that --run was not
        // given.
        if (!runText_.empty()) run_ = static_cast<int>(wholeNumber(runText_));
        const std::optional<Report> report = readReportFor("plot", path_, err);
        // readReportFor has passed on the reason by now; only the exit status is left to give.
        if (!report) return 2;
        const auto runs = static_cast<int>(report->runs.size());
        if (run_ > runs)
            return verbFailure(err, "plot",
                               "--run " + std::to_string(run_) + ": " + path_ + " holds " +
                                   std::to_string(runs) + (runs == 1 ? " run" : " runs"),
                               2);
        // A report that could be read holds at least one run, so the index cannot fall below 0.
        // With three runs, no --run gives 3 - 1 = 2, the last, and --run 1 gives 0.
        const ReportRun& run = report->runs[static_cast<std::size_t>(run_ == 0 ? runs : run_) - 1];
        return writeFileFor("plot", output_, runChart(path_, run), {path_}, err);
    }

  private:
    std::string path_;
    std::string output_;
    std::string runText_;
    int run_ = 0; // 0: every run (summary) or the last (plot)
};

} // namespace

std::unique_ptr<Verb> makePlotVerb(CLI::App& command) {
    return std::make_unique<PlotVerb>(command);
}

} // namespace tolvane
