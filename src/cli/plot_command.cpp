// tolvane plot REPORT -o FILE.svg [--run K]: the best score of each stage
// against the attempt number. tolvane plot --sweep RESULTS... -o FILE.svg: the
// spread of a sweep's best scores by stage size.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "cli/study_options.hpp"
#include "model/experiment.hpp"
#include "model/stage.hpp"
#include "render/svg_chart.hpp"
#include "sweep/study_charts.hpp"
#include "sweep/sweep_plot.hpp"

namespace tolvane {

namespace {

// One run of one report, as plotted.
struct PlottedRun {
    std::string path;
    // Not owned: it points into the vector `chosen` in run(), which must live until the chart is
    // drawn. runChart follows it without a test for null.
    const ReportRun* run = nullptr;
};

// The best score of each stage against the attempt, both on log scales (a
// score of 0 on the floor), for one run or several overlaid: a colour per
// stage size, thinner lines when there are several runs.
std::string runChart(const std::vector<PlottedRun>& runs, const std::vector<int>& sizes,
                     const ChartStyle& style) {
    // Needs at least one run; run() refuses an empty list of reports before it gets here. The step
    // limit, search and series in the subtitle are taken from this run.
    const ReportRun& first = *runs.front().run;
    ChartLayout layout;
    applyStyle(layout, style);
    if (runs.size() == 1)
        layout.title = "Best score by attempt: run " + std::to_string(first.number) + " of " +
                       runs.front().path + (first.complete ? "" : " (incomplete)");
    else
        layout.title = "Best score by attempt: " + std::to_string(runs.size()) + " runs overlaid";
    // Stays empty for a single run, which the title already names. Six runs give the first four by
    // path and number, then " and 2 more; ".
    std::string sources;
    if (runs.size() > 1) {
        constexpr std::size_t NAMED = 4;
        for (std::size_t i = 0; i < runs.size() && i < NAMED; ++i)
            sources +=
                (i > 0 ? ", " : "") + runs[i].path + " run " + std::to_string(runs[i].run->number);
        if (runs.size() > NAMED) sources += " and " + std::to_string(runs.size() - NAMED) + " more";
        sources += "; ";
    }
    // Runs of other budgets overlay too: each line runs on to its own budget.
    std::vector<std::int32_t> budgets;
    // Keeps each budget once, in the order the runs first bring it up, so ten runs with equal
    // budgets add one number to the subtitle.
    for (const PlottedRun& plotted : runs)
        if (std::find(budgets.begin(), budgets.end(), plotted.run->settings.attemptsPerStage) ==
            budgets.end())
            budgets.push_back(plotted.run->settings.attemptsPerStage);
    // Joins the budgets as a phrase: one gives "100", two give "100 and 1000", three give "100,
    // 1000 and 5000".
    std::string attempts;
    for (std::size_t i = 0; i < budgets.size(); ++i)
        attempts += (i == 0                    ? ""
                     : i + 1 == budgets.size() ? " and "
                                               : ", ") +
                    std::to_string(budgets[i]);
    layout.subtitle = sources + attempts + " attempts per stage, step limit " +
                      std::to_string(first.settings.stepLimit) + searchText(first.settings.search) +
                      ", inputs " + first.settings.inputSeries + " outputs " +
                      first.settings.outputSeries;
    layout.xLabel = "attempt (log scale)";
    layout.yLabel = "best score (log scale; 0 on the floor)";
    layout.logX = true;
    layout.logY = true;
    std::vector<ChartSeries> series;
    // The stage sizes that really get a line. The legend is built from these and not from `sizes`,
    // so it holds one entry per size however many runs are overlaid, and none for a size that no
    // run reached.
    std::vector<int> shown;
    for (const PlottedRun& plotted : runs)
        for (const ReportStage& stage : plotted.run->stages) {
            // An empty `sizes` means no --stage was given, so nothing is filtered out.
            if (!sizes.empty() && std::find(sizes.begin(), sizes.end(), stage.size) == sizes.end())
                continue;
            // The colour comes from the stage's place among all STAGE_COUNT stages, not among
            // those drawn. A size thus keeps its colour when --stage narrows the picture, and the
            // legend below arrives at the same colour by the same calculation.
            const auto index = static_cast<std::size_t>(Stage::ofSize(stage.size).index);
            ChartSeries line;
            line.name = "N = " + std::to_string(stage.size) + ", run " +
                        std::to_string(plotted.run->number) + " of " + plotted.path;
            line.colour = orderedColour(index, STAGE_COUNT);
            line.step = true;
            line.stepEnd = plotted.run->settings.attemptsPerStage;
            if (runs.size() > 1) {
                line.width = 1.2;
                line.opacity = 0.7;
            }
            for (const ReportEntry& entry : stage.entries)
                line.points.emplace_back(entry.attempt, entry.score);
            series.push_back(std::move(line));
            if (std::find(shown.begin(), shown.end(), stage.size) == shown.end())
                shown.push_back(stage.size);
        }
    // Sizes were collected in the order they were met across the runs; sorting lists the legend
    // from the smallest up.
    std::sort(shown.begin(), shown.end());
    for (int size : shown) {
        const auto index = static_cast<std::size_t>(Stage::ofSize(size).index);
        layout.legend.push_back(LegendEntry{"N = " + std::to_string(size),
                                            orderedColour(index, STAGE_COUNT), "", false});
    }
    return renderLineChart(layout, series);
}

// Works in two steps: the constructor ties the options to the members, then, once the command line
// is parsed, run() reads the members and draws either reports or a sweep. CLI11 keeps references
// to the members, so the object must stay at its address from construction until parsing is done.
// Both kinds of picture leave through writePicture.
class PlotVerb final : public Verb {
  public:
    explicit PlotVerb(CLI::App& command) : command_(command) {
        // FILE is not marked as required, because with --sweep the files may come from --label
        // instead. run() asks for it where it is needed.
        command.add_option(
            "FILE", paths_,
            "Reports to plot, overlaid; with --sweep, results files of a sweep, or of "
            "several variants");
        addOutputOption(command, output_,
                        "The picture to write: SVG, or PDF where its name ends in .pdf")
            ->required();
        // Taken as text, so that an empty string can mean "not given". The check keeps K between 1
        // and the largest int, which makes the later cast to int fit and leaves 0 free to stand
        // for no choice.
        command
            .add_option("--run", runText_,
                        "Run K of each report, counted from 1 in file order (default: the last)")
            ->type_name("K")
            ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
        command
            .add_option("--stage", stagesText_,
                        "Only these stage sizes, such as 5,30 (default: every stage)")
            ->type_name("N[,N...]");
        command.add_flag("--sweep", sweep_,
                         "Plot the results files of a sweep (such as its shards): per stage size "
                         "the median, quartiles and minimum of the seeds' best scores, and the "
                         "share of exact programs");
        // All options are registered for both modes, so CLI11 accepts --chart without --sweep;
        // run() and plotSweep() refuse the combinations that make no sense. The set of names here
        // must match the comparisons with chart_ further down.
        command
            .add_option("--chart", chart_,
                        "With --sweep: spread (the default; best scores and exact share by size), "
                        "runtime (fraction of seeds at the target by attempt), success (success "
                        "rate by size with 95% intervals, per budget), budget (best score by "
                        "budget) or targets (share of pairs of a seed and a target of --targets "
                        "reached by attempt)")
            ->check(CLI::IsMember({"spread", "runtime", "success", "budget", "targets"}));
        addQuestionOptions(command, question_, false);
        addLabelOption(command, labels_);
        addPictureOptions(command, picture_, true);
    }

    int run(std::FILE* out, std::FILE* err) override {
        // Must come before the branch to plotSweep, which tests run_ to refuse --run.
        if (!runText_.empty()) run_ = static_cast<int>(wholeNumber(runText_));
        if (auto problem = emptyPathProblem(command_, "--output", output_))
            return verbFailure(err, "plot", *problem);
        if (sweep_) return plotSweep(out, err);
        if (!labels_.empty()) return verbFailure(err, "plot", "--label is for --sweep", 2);
        if (paths_.empty()) return verbFailure(err, "plot", "FILE is required", 2);
        // chart_ is compared with its default, so "--chart spread" written out cannot be told from
        // no --chart and is let through. The other three are tested as the text given, where empty
        // means absent.
        if (chart_ != "spread" || !question_.targets.empty() || !question_.targetSet.empty() ||
            !question_.budgets.empty())
            return verbFailure(err, "plot",
                               "--chart, --target, --targets and --budget are for --sweep", 2);
        std::vector<int> sizes;
        if (!stagesText_.empty()) {
            // The parser for lists of budgets serves for stage sizes too: "5,30" gives 5 and 30.
            // Whether the numbers are stage sizes is checked one by one below, so "5,7" parses and
            // is then refused for the 7. All this happens before any report is opened.
            const auto list = parseBudgets(stagesText_);
            if (!list)
                return verbFailure(
                    err, "plot", "--stage: '" + stagesText_ + "' is not a list of stage sizes", 2);
            for (std::int64_t size : *list) {
                if (!Stage::isSize(size))
                    return verbFailure(err, "plot",
                                       "--stage: " + std::to_string(size) +
                                           " is no stage size (5, 10, ..., 60)",
                                       2);
                sizes.push_back(static_cast<int>(size));
            }
        }
        // Each report is read one run at a time, keeping the run it plots:
        // run K, or the last.
        std::vector<ReportRun> chosen(paths_.size());
        std::vector<int> counts(paths_.size(), 0);
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            const auto failure = forEachRunFor(paths_[i], [&](const ReportRun& run) {
                ++counts[i];
                // With no --run each run overwrites the one before, so the last one remains. With
                // --run only the matching number is kept. The copy lets the chosen run outlast the
                // callback.
                if (run_ == 0 || run.number == run_) chosen[i] = run;
            });
            if (failure) return verbFailure(err, "plot", *failure);
        }
        std::vector<PlottedRun> runs;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            const int count = counts[i];
            // Every run was counted, chosen or not, so "--run 3" on a report of two runs fails
            // with "holds 2 runs". One report that is too short stops the whole plot. Without
            // --run the value is 0 and the test cannot succeed.
            if (run_ > count)
                return verbFailure(err, "plot",
                                   "--run " + std::to_string(run_) + ": " + paths_[i] + " holds " +
                                       std::to_string(count) + (count == 1 ? " run" : " runs"),
                                   2);
            runs.push_back(PlottedRun{paths_[i], &chosen[i]});
        }
        return writePicture(runChart(runs, sizes, pictureStyle(picture_)), paths_, out, err);
    }

  private:
    // The picture as SVG, or as PDF where asked for.
    int writePicture(const std::string& svg, const std::vector<std::string>& inputs, std::FILE* out,
                     std::FILE* err) {
        // SVG is always drawn first and the PDF is converted from it, so the two formats show the
        // same chart. If the conversion fails, the function returns before the result is written.
        if (!pictureAsPdf(picture_, output_))
            return writeResultFor("plot", output_, svg, inputs, out, err);
        const Result<std::string> pdf = pdfOfSvg(svg);
        if (!pdf) return verbFailure(err, "plot", pdf.failure());
        return writeResultFor("plot", output_, *pdf, inputs, out, err);
    }

    // Refuses options that do not fit, reads the question, then loads and compares the files, and
    // only then picks the chart. Checks that need just the command line come first, so a wrong
    // combination is reported without reading any results.
    int plotSweep(std::FILE* out, std::FILE* err) {
        if (run_ != 0) return verbFailure(err, "plot", "--run: a sweep has no runs to choose", 2);
        if (!stagesText_.empty())
            return verbFailure(err, "plot", "--stage: a sweep's plot shows every stage", 2);
        // Turns the option texts into question_.question. The checks below use both: the parsed
        // lists for how many targets there are, the texts for whether an option was given at all.
        if (auto problem = readQuestion(question_)) return verbFailure(err, "plot", *problem);
        // One picture answers one target.
        if (question_.question.targets.size() > 1)
            return verbFailure(err, "plot",
                               "--target " + question_.targets +
                                   ": plot draws one target at a time (sweep-summary and "
                                   "sweep-report take several)",
                               2);
        // Only the run-time and success charts are of a target.
        if (!question_.targets.empty() && chart_ != "runtime" && chart_ != "success")
            return verbFailure(err, "plot",
                               "--target: --chart " + chart_ +
                                   " draws no target (--chart runtime and success do)",
                               2);
        // True when exactly one of the two is present: --chart targets without --targets, or
        // --targets with another chart. Both together or neither pass, and chart_ then tells which
        // message fits.
        if ((chart_ == "targets") != !question_.question.targetSet.empty())
            return verbFailure(err, "plot",
                               chart_ == "targets" ? "--chart targets needs --targets LIST"
                                                   : "--targets is drawn by --chart targets",
                               2);
        // Has to be set before the question is handed to compareVariantFiles below.
        question_.question.budgetCurve = chart_ == "budget";
        // Merges the plain FILE arguments with the labelled ones; from here on `given` is the full
        // list of inputs, and paths_ serves only to name the source.
        const Result<std::vector<LabelledFile>> given = studyFiles(paths_, labels_);
        if (!given) return verbFailure(err, "plot", given.failure());
        std::vector<std::string> read;
        for (const LabelledFile& file : *given)
            read.push_back(file.path);
        Result<VariantComparison> comparison = compareVariantFiles(*given, question_.question, err);
        if (!comparison) return verbFailure(err, "plot", comparison.failure());
        // How many variants there are is known only after the files are compared, so this check on
        // --chart cannot stand with the others above.
        if (comparison->variants.size() > 1) {
            const double target = comparison->summaries.front().targets.front();
            if (chart_ != "success" && chart_ != "runtime" && chart_ != "targets")
                return verbFailure(err, "plot",
                                   "--chart " + chart_ +
                                       " draws one variant; several are drawn by --chart "
                                       "success, --chart runtime and --chart targets",
                                   2);
            const ChartStyle style = pictureStyle(picture_);
            // The guard above lets three charts through, so the last branch is the run-time chart.
            // A new chart for several variants needs a change in both places.
            const std::string svg =
                chart_ == "success"   ? variantSuccessChart(*comparison, target, style)
                : chart_ == "targets" ? variantTargetSetChart(*comparison, style)
                                      : variantRunTimeChart(*comparison, target, style);
            return writePicture(svg, withSettingsRecords(read), out, err);
        }
        // Points into `comparison`, which must stay alive until the chart is drawn.
        const SweepSummary* summary = &comparison->summaries.front();
        const std::string source =
            paths_.size() == 1 ? paths_.front() : std::to_string(paths_.size()) + " files";
        // One target: the first given (default 0).
        const double target = summary->targets.front();
        const ChartStyle style = pictureStyle(picture_);
        // The last branch is "spread": the check on --chart admits five names and the other four
        // are tested before it. A name added to that check without a branch here would silently
        // draw the spread.
        const std::string svg = chart_ == "runtime" ? runTimeChart(*summary, target, source, style)
                                : chart_ == "success"
                                    ? successChart(*summary, target, source, style)
                                : chart_ == "budget"  ? budgetChart(*summary, source, style)
                                : chart_ == "targets" ? targetSetChart(*summary, source, style)
                                                      : sweepChart(*summary, source, style);
        return writePicture(svg, withSettingsRecords(read), out, err);
    }

    // Not owned; the App must outlive the verb, as run() still passes it on to check the output
    // path.
    CLI::App& command_;
    std::vector<std::string> labels_;
    std::vector<std::string> paths_;
    bool sweep_ = false;
    std::string output_;
    std::string runText_;
    std::string stagesText_;
    // run() compares with this very word to notice a --chart given without --sweep, so a new
    // default must be changed there too.
    std::string chart_ = "spread";
    // Holds the option texts as typed and, once readQuestion has run, the parsed question. Only
    // plotSweep calls that; the report path looks at the texts alone.
    QuestionOptions question_;
    PictureOptions picture_;
    int run_ = 0; // 0: every run (summary) or the last (plot)
};

} // namespace

// Call this before `command` is parsed, as the constructor is what adds the options. The verb is
// built on the heap, so the members bound to the options keep their address when the pointer is
// passed on.
std::unique_ptr<Verb> makePlotVerb(CLI::App& command) {
    return std::make_unique<PlotVerb>(command);
}

} // namespace tolvane
