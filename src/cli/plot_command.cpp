// tolvane plot REPORT -o FILE.svg [--run K]: the best score of each stage
// against the attempt number. tolvane plot --sweep RESULTS... -o FILE.svg: the
// spread of a sweep's best scores by stage size.
#include <limits>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "results/svg_chart.hpp"
#include "sweep/sweep_plot.hpp"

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
    for (const ReportStage& stage : run.stages) {
        ChartSeries line;
        line.name = "N = " + std::to_string(stage.size);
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
    explicit PlotVerb(CLI::App& command) : command_(command) {
        command
            .add_option("FILE", paths_, "Report to plot; with --sweep, results files of a sweep")
            ->required();
        addOutputOption(command, output_, "The SVG file to write")->required();
        command
            .add_option("--run", runText_,
                        "Run K, counted from 1 in file order (default: the last)")
            ->type_name("K")
            ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
        command.add_flag("--sweep", sweep_,
                         "Plot the results files of a sweep (such as its shards): per stage size "
                         "the median, quartiles and minimum of the seeds' best scores, and the "
                         "share of exact programs");
    }

    int run(std::FILE* out, std::FILE* err) override {
        if (!runText_.empty()) run_ = static_cast<int>(wholeNumber(runText_));
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "plot", *problem, 2);
        if (sweep_) return plotSweep(out, err);
        if (paths_.size() != 1)
            return verbFailure(err, "plot",
                               "one report at a time (" + std::to_string(paths_.size()) +
                                   " given); --sweep plots several results files",
                               2);
        const std::string& path = paths_.front();
        const std::optional<Report> report = readReportFor("plot", path, err);
        if (!report) return 2;
        const auto runs = static_cast<int>(report->runs.size());
        if (run_ > runs)
            return verbFailure(err, "plot",
                               "--run " + std::to_string(run_) + ": " + path + " holds " +
                                   std::to_string(runs) + (runs == 1 ? " run" : " runs"),
                               2);
        const ReportRun& run = report->runs[static_cast<std::size_t>(run_ == 0 ? runs : run_) - 1];
        return writeResultFor("plot", output_, runChart(path, run), {path}, out, err);
    }

  private:
    int plotSweep(std::FILE* out, std::FILE* err) const {
        if (run_ != 0) return verbFailure(err, "plot", "--run: a sweep has no runs to choose", 2);
        SweepSummary summary;
        std::string error;
        if (!summarizeSweepFiles(paths_, {}, summary, error, err))
            return verbFailure(err, "plot", error, 2);
        const std::string source =
            paths_.size() == 1 ? paths_.front() : std::to_string(paths_.size()) + " files";
        return writeResultFor("plot", output_, sweepChart(summary, source), paths_, out, err);
    }

    CLI::App& command_;
    std::vector<std::string> paths_;
    bool sweep_ = false;
    std::string output_;
    std::string runText_;
    int run_ = 0; // 0: every run (summary) or the last (plot)
};

} // namespace

std::unique_ptr<Verb> makePlotVerb(CLI::App& command) {
    return std::make_unique<PlotVerb>(command);
}

} // namespace tolvane
