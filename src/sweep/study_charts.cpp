/*
 * Draws the charts of a study from its summaries: run-time distributions, success rates by stage
 * size, best scores by budget and shares of target sets reached, for one sweep or for several
 * variants. Each chart selects rows by target or budget, turns them into series and returns what
 * the renderer makes of them. Charts with panels work in two passes: the first builds the lines
 * and notes the highest value, the second gives every panel the same y range and cuts the bands to
 * it. Run-time lines begin at the left end of the attempt axis, so that axis is set before them.
 */
#include "sweep/study_charts.hpp"
#include "model/stage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "model/experiment.hpp"
#include "render/svg_chart.hpp"

namespace tolvane {

namespace {

// Takes the index of a stage, counted from 0, not its size.
std::string stageName(std::size_t stage) {
    return "N = " + std::to_string(Stage::at(static_cast<int>(stage)).size);
}

std::string targetName(double target) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%g", target);
    return text;
}

// The last budget is taken as the largest, so the budgets have to be in ascending order. The 1 for
// an empty list keeps the logarithm in runTimeAxis defined.
std::int64_t largestBudget(const SweepSummary& summary) {
    return summary.budgets.empty() ? 1 : summary.budgets.back();
}

} // namespace

std::string studySubtitle(const SweepSummary& summary, const std::string& source) {
    const ExperimentSettings& settings = summary.header.settings;
    std::string budgets;
    for (std::size_t i = 0; i < summary.budgets.size(); ++i)
        budgets += (i > 0 ? ", " : "") + std::to_string(summary.budgets[i]);
    return std::to_string(summary.seeds) + " seeds of " + source + "; budgets " + budgets +
           " attempts per stage; step limit " + std::to_string(settings.stepLimit) + "; inputs " +
           settings.inputSeries + " outputs " + settings.outputSeries;
}

namespace {

// The colour of a stage size, the same in every chart: ordered from the
// first size to the last.
std::string sizeColour(std::size_t stage) {
    // The colour is placed among all STAGE_COUNT sizes, not among those drawn, so a sweep of only
    // a few sizes still gives each its usual colour.
    return orderedColour(stage, STAGE_COUNT);
}

// A step line of the share of `seeds` whose first success came by each
// attempt, from `from` (at 0) on to `budget`, with its simultaneous 95% band
// (distributionSteps): each rise drawn as two points at its attempt, so that
// the band steps with the line.
ChartSeries bandedRunTimeLine(const std::vector<std::int64_t>& firsts, std::uint64_t seeds,
                              double from, std::int64_t budget) {
    ChartSeries line;
    line.step = true;
    // Carries the last level on to the budget, since the last rise usually comes earlier.
    line.stepEnd = static_cast<double>(budget);
    const std::vector<DistributionStep> steps = distributionSteps(firsts, seeds, from, budget);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Steps (1, 0), (50, 0.1), (80, 0.2) become the points (1, 0), (50, 0), (50, 0.1), (80,
        // 0.1), (80, 0.2). Every point gets one band entry at the same index, so the two lists
        // must grow together.
        if (k > 0) {
            line.points.emplace_back(steps[k].attempt, steps[k - 1].share);
            line.band.emplace_back(steps[k - 1].low, steps[k - 1].high);
        }
        line.points.emplace_back(steps[k].attempt, steps[k].share);
        line.band.emplace_back(steps[k].low, steps[k].high);
    }
    return line;
}

// The highest share a run-time line and its band reach: the y range holds
// the whole band, so that a band wider than the share (few successes among
// few seeds) shows its extent instead of filling the panel.
double bandTop(const ChartSeries& line) {
    // Needs a line with at least one point. The shares only rise, so the last point is the
    // highest; the band can reach higher at any step, so all of it is searched.
    double top = line.points.back().second;
    for (const auto& [low, high] : line.band)
        top = std::max(top, high);
    return top;
}

// The bands of `panels` held within their y range.
void clipBands(std::vector<ChartPanel>& panels) {
    // Call this only once yHigh is set in every panel. Only the upper edge is lowered, which is
    // enough because the range is chosen to hold the line itself.
    for (ChartPanel& panel : panels)
        for (ChartSeries& line : panel.series)
            for (auto& [low, high] : line.band)
                high = std::min(high, panel.layout.yHigh);
}

// The attempt axis of run-time charts: from a decade below the earliest
// first success (or 1 when there is none) to the decade at or above the
// budget, which is marked.
void runTimeAxis(ChartLayout& layout, std::int64_t earliest, std::int64_t budget) {
    layout.logX = true;
    // With a first success at 350 and a budget of 20000 the axis runs from 10 to 100000: 350 lies
    // in the decade from 100, and one more decade shows the flat stretch before the first rise. A
    // first success at attempt 1 gives a start of 0.1.
    layout.xLow = earliest > 0 ? std::pow(10.0, std::floor(std::log10(earliest)) - 1.0) : 1.0;
    layout.xHigh = std::pow(10.0, std::ceil(std::log10(static_cast<double>(budget))));
    // A log axis needs two different ends. A budget of 1 without any success gives 1 to 1, which
    // becomes 1 to 10.
    if (layout.xHigh <= layout.xLow) layout.xHigh = layout.xLow * 10.0;
    layout.marks.push_back(
        ChartMark{static_cast<double>(budget), "budget " + std::to_string(budget)});
    layout.fineTicks = false;
}

// From 0 to a round share above the highest, so that rare successes show.
double shareTop(double highest) {
    // Takes the first top that leaves a tenth of headroom: a share of 0.04 needs 0.044 and gets
    // 0.05, while 0.047 needs 0.0517 and gets 0.1. A highest share of 0 gets 0.01, and anything
    // that does not fit under 0.5 gets the full range.
    for (const double top : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5})
        if (highest * 1.1 <= top) return top;
    return 1.0;
}

PanelsLayout panelsLayout(const std::string& title, const std::string& subtitle,
                          const ChartStyle& style) {
    PanelsLayout layout;
    layout.title = title;
    layout.subtitle = subtitle;
    layout.columns = 3;
    // A width of 0 or less leaves the default of PanelsLayout in place; height and font size are
    // passed on as they are.
    if (style.width > 0) layout.width = style.width;
    layout.height = style.height;
    layout.fontSize = style.fontSize;
    return layout;
}

} // namespace

std::string runTimeChart(const SweepSummary& summary, double target, const std::string& source,
                         const ChartStyle& style) {
    const std::int64_t budget = largestBudget(summary);
    const std::size_t stages = summary.best.size();
    // Stays null for a size without a row at this target and budget.
    std::vector<const SuccessRow*> rows(stages);
    std::int64_t earliest = 0;
    for (std::size_t i = 0; i < stages; ++i) {
        rows[i] = successRowOf(summary, target, budget, Stage::at(static_cast<int>(i)).size);
        // The attempts are in ascending order, so the front is the earliest. In earliest, 0 stands
        // for none found so far, which works because attempts count from 1.
        if (rows[i] != nullptr && !rows[i]->figures.firstSuccesses.empty()) {
            const std::int64_t first = rows[i]->figures.firstSuccesses.front();
            earliest = earliest == 0 ? first : std::min(earliest, first);
        }
    }
    ChartLayout axes;
    runTimeAxis(axes, earliest, budget);
    axes.xLabel = "attempt t (log scale)";
    axes.yLabel = "share of seeds";
    std::vector<ChartPanel> panels;
    double highest = 0.0;
    for (std::size_t i = 0; i < stages; ++i) {
        // A size without a row still gets its panel, titled 0/0, so that the panels follow the
        // stage sizes without gaps. The empty list gives the reference below something to refer to
        // in that case.
        const std::vector<std::int64_t> none;
        const std::vector<std::int64_t>& firsts = rows[i] ? rows[i]->figures.firstSuccesses : none;
        const std::uint64_t seeds = rows[i] ? rows[i]->figures.seeds : 0;
        ChartPanel panel;
        panel.layout = axes;
        panel.layout.title =
            stageName(i) + ": " + std::to_string(firsts.size()) + "/" + std::to_string(seeds);
        ChartSeries line = bandedRunTimeLine(firsts, seeds, axes.xLow, budget);
        line.name = stageName(i);
        line.colour = sizeColour(i);
        highest = std::max(highest, bandTop(line));
        panel.series.push_back(std::move(line));
        panels.push_back(std::move(panel));
    }
    // One top for all panels, so that heights can be compared between sizes; it depends on the
    // last line, hence a loop of its own.
    for (ChartPanel& panel : panels) {
        panel.layout.yLow = 0.0;
        panel.layout.yHigh = shareTop(highest);
    }
    clipBands(panels);
    return renderPanels(panelsLayout("Run-time distribution: seeds at score " + targetName(target) +
                                         " or below by attempt t, with its 95% band, one panel "
                                         "per stage size",
                                     studySubtitle(summary, source), style),
                        std::move(panels));
}

std::string successChart(const SweepSummary& summary, double target, const std::string& source,
                         const ChartStyle& style) {
    ChartLayout layout;
    applyStyle(layout, style);
    layout.title = "Success rate by stage size: seeds at score " + targetName(target) +
                   " or below, with 95% Wilson intervals";
    layout.subtitle = studySubtitle(summary, source);
    layout.xLabel = "stage size N (instructions)";
    layout.yLabel = "seeds at the target (%)";
    // Room beside the first and last size for their bars.
    layout.xLow = 0.0;
    layout.xHigh = Stage::at(static_cast<int>(summary.best.size())).size;
    // The scale follows the upper ends of the intervals, not the rates, so that the bars fit as
    // well.
    double highest = 0.0;
    // Targets are compared exactly as doubles, so the caller has to pass a value taken from the
    // summary, not one computed again.
    for (const SuccessRow& row : summary.success)
        if (row.target == target) highest = std::max(highest, row.figures.interval.high);
    layout.yLow = 0.0;
    // Percent with a tenth of headroom, rounded up to a multiple of 5 and held to 100: an upper
    // end of 0.32 gives 35.2 and so 40, while 0.95 gives 104.5, then 105, and ends at 100.
    layout.yHigh = highest <= 0.0 ? 1.0 : std::min(100.0, std::ceil(highest * 110.0 / 5.0) * 5.0);
    // Below 5 the rounding is to whole percents instead, so that rare successes are not pressed
    // flat: 0.02 gives 2.2 and so 3.
    if (highest > 0.0 && highest * 110.0 < 5.0) layout.yHigh = std::ceil(highest * 110.0);
    std::vector<ChartSeries> series;
    const auto budgets = summary.budgets.size();
    for (std::size_t b = 0; b < budgets; ++b) {
        ChartSeries points;
        points.name = std::to_string(summary.budgets[b]) + " attempts";
        points.markers = true;
        // The sizes are joined by a line only when there is a single budget.
        points.line = budgets == 1;
        // Budgets side by side, so that their bars do not hide each other.
        const double offset = (static_cast<double>(b) - (static_cast<double>(budgets) - 1) / 2.0) *
                              (3.0 / static_cast<double>(std::max<std::size_t>(budgets, 2)));
        for (const SuccessRow& row : summary.success) {
            // A size without seeds is left out rather than drawn as a rate of 0.
            if (row.target != target || row.budget != summary.budgets[b] || row.figures.seeds == 0)
                continue;
            // One bar per point, in the same order; both are in percent, while the figures hold
            // fractions.
            points.points.emplace_back(row.stageSize + offset, row.figures.rate * 100.0);
            points.bars.emplace_back(row.figures.interval.low * 100.0,
                                     row.figures.interval.high * 100.0);
        }
        series.push_back(std::move(points));
    }
    return renderLineChart(layout, series);
}

std::string budgetChart(const SweepSummary& summary, const std::string& source,
                        const ChartStyle& style) {
    std::vector<ChartPanel> panels;
    double highest = 0.0;
    // In least, 0 stands for no budget drawn yet.
    double least = 0.0, most = 0.0; // the budgets drawn
    for (std::size_t i = 0; i < summary.budgetCurve.size(); ++i) {
        ChartSeries line;
        line.name = stageName(i);
        line.colour = sizeColour(i);
        for (const StageSpread& spread : summary.budgetCurve[i]) {
            // A spread without seeds has no quartiles to draw.
            if (spread.seeds == 0) continue;
            // Drawn from where three in four seeds have improved on the
            // stage's unscored first program (which stands at 999999).
            if (spread.upperQuartile >= INITIAL_BEST_SCORE) continue;
            const auto budget = static_cast<double>(spread.budget);
            line.points.emplace_back(budget, spread.median);
            line.band.emplace_back(spread.lowerQuartile, spread.upperQuartile);
            // The medians set the scale; the few high upper quartiles of
            // the first attempts run into its top.
            highest = std::max(highest, spread.median);
            least = least == 0.0 ? budget : std::min(least, budget);
            most = std::max(most, budget);
        }
        // Added even when its line has no points, so that every size keeps its place. Each panel
        // has exactly one series, which the front() in the last loop relies on.
        ChartPanel panel;
        panel.layout.title = stageName(i);
        panel.layout.xLabel = "budget (log scale)";
        panel.layout.yLabel = "best score";
        panel.series.push_back(std::move(line));
        panels.push_back(std::move(panel));
    }
    // A fifth of headroom over the highest median, rounded up to a multiple of ten: 43 gives 51.6
    // and so 60. With nothing drawn the range is 0 to 1.
    const double top = highest > 0.0 ? std::ceil(highest * 1.2 / 10.0) * 10.0 : 1.0;
    for (ChartPanel& panel : panels) {
        panel.layout.logX = true;
        panel.layout.fineTicks = false;
        // Whole decades around the budgets drawn: 30 to 50000 gives 10 to 100000. If only the
        // budget 100 is drawn both ends are 100, and the upper one moves to 1000.
        panel.layout.xLow = least > 0.0 ? std::pow(10.0, std::floor(std::log10(least))) : 1.0;
        panel.layout.xHigh = std::pow(10.0, std::ceil(std::log10(std::max(most, 1.0))));
        if (panel.layout.xHigh <= panel.layout.xLow) panel.layout.xHigh = panel.layout.xLow * 10.0;
        panel.layout.yLow = 0.0;
        panel.layout.yHigh = top;
        // Needed because the top comes from the medians, so an upper quartile can lie above it.
        for (auto& [low, high] : panel.series.front().band)
            high = std::min(high, top);
    }
    return renderPanels(
        panelsLayout("Best score by budget: median of the seeds, quartiles shaded, one panel per "
                     "stage size",
                     studySubtitle(summary, source) +
                         "; from the budget where three in four seeds have a scored program",
                     style),
        std::move(panels));
}

namespace {

// Relies on summaries running parallel to variants and on there being at least one. The budget
// named is that of the first summary, the one the variant charts draw.
std::string variantsSubtitle(const VariantComparison& comparison) {
    std::string text;
    for (std::size_t v = 0; v < comparison.variants.size(); ++v)
        text += (v > 0 ? "; " : "") + comparison.variants[v].name + " (" +
                std::to_string(comparison.summaries[v].seeds) + " seeds)";
    return text + "; budget " + std::to_string(largestBudget(comparison.summaries.front())) +
           " attempts per stage";
}

} // namespace

std::string variantSuccessChart(const VariantComparison& comparison, double target,
                                const ChartStyle& style) {
    const SweepSummary& first = comparison.summaries.front();
    // Every variant is drawn at the largest budget of the first; one that has no rows at that
    // budget keeps its place in the series but has no points.
    const std::int64_t budget = largestBudget(first);
    ChartLayout layout;
    applyStyle(layout, style);
    layout.title = "Success rate by stage size and variant: seeds at score " + targetName(target) +
                   " or below, with 95% Wilson intervals";
    layout.subtitle = variantsSubtitle(comparison);
    layout.xLabel = "stage size N (instructions)";
    layout.yLabel = "seeds at the target (%)";
    // The longest sweep sets the width, so variants may cover different numbers of sizes.
    std::size_t stages = 0;
    for (const SweepSummary& s : comparison.summaries)
        stages = std::max(stages, s.best.size());
    layout.xLow = 0.0;
    // One step beyond the last size, which leaves room for its markers and bars.
    layout.xHigh = static_cast<double>(stages + 1) * STAGE_SIZE_STEP;
    double highest = 0.0;
    std::vector<ChartSeries> series;
    const std::size_t k = comparison.variants.size();
    for (std::size_t v = 0; v < k; ++v) {
        ChartSeries points;
        points.name = comparison.variants[v].name;
        points.markers = true;
        // The same spacing as for budgets in successChart, here by variant: two variants stand
        // 0.75 to the left and right of the size.
        const double offset = (static_cast<double>(v) - (static_cast<double>(k) - 1) / 2.0) *
                              (3.0 / static_cast<double>(std::max<std::size_t>(k, 2)));
        for (const SuccessRow& row : comparison.summaries[v].success) {
            if (row.target != target || row.budget != budget || row.figures.seeds == 0) continue;
            points.points.emplace_back(row.stageSize + offset, row.figures.rate * 100.0);
            points.bars.emplace_back(row.figures.interval.low * 100.0,
                                     row.figures.interval.high * 100.0);
            highest = std::max(highest, row.figures.interval.high);
        }
        series.push_back(std::move(points));
    }
    layout.yLow = 0.0;
    // Rounded up to a multiple of 5 at every height, so as soon as there is an interval to show
    // the top is at least 5 percent.
    layout.yHigh = highest <= 0.0 ? 1.0 : std::min(100.0, std::ceil(highest * 110.0 / 5.0) * 5.0);
    return renderLineChart(layout, series);
}

std::string variantRunTimeChart(const VariantComparison& comparison, double target,
                                const ChartStyle& style) {
    const std::int64_t budget = largestBudget(comparison.summaries.front());
    std::size_t stages = 0;
    std::int64_t earliest = 0;
    // The earliest success is sought over all variants and sizes, because every panel shares one
    // attempt axis.
    for (const SweepSummary& summary : comparison.summaries) {
        stages = std::max(stages, summary.best.size());
        for (const SuccessRow& row : summary.success)
            if (row.target == target && row.budget == budget &&
                !row.figures.firstSuccesses.empty()) {
                const std::int64_t first = row.figures.firstSuccesses.front();
                earliest = earliest == 0 ? first : std::min(earliest, first);
            }
    }
    ChartLayout axes;
    runTimeAxis(axes, earliest, budget);
    axes.xLabel = "attempt t (log scale)";
    axes.yLabel = "share of seeds";
    PanelsLayout layout =
        panelsLayout("Run-time distributions by variant: seeds at score " + targetName(target) +
                         " or below by attempt t, with their 95% bands, one panel per stage "
                         "size",
                     variantsSubtitle(comparison), style);
    // One legend serves the whole figure. Its colours and dashes come from the same index v as
    // those of the lines below, which is what makes them match.
    for (std::size_t v = 0; v < comparison.variants.size(); ++v)
        layout.legend.push_back(
            LegendEntry{comparison.variants[v].name, seriesColour(v), seriesDash(v), false});
    std::vector<ChartPanel> panels;
    double highest = 0.0;
    for (std::size_t i = 0; i < stages; ++i) {
        ChartPanel panel;
        panel.layout = axes;
        panel.layout.title = stageName(i);
        for (std::size_t v = 0; v < comparison.variants.size(); ++v) {
            const SuccessRow* row = successRowOf(comparison.summaries[v], target, budget,
                                                 Stage::at(static_cast<int>(i)).size);
            // A variant that did not run this size is simply missing from the panel; v still
            // counts it, so the others keep their colours.
            if (row == nullptr || row->figures.seeds == 0) continue;
            ChartSeries line = bandedRunTimeLine(row->figures.firstSuccesses, row->figures.seeds,
                                                 axes.xLow, budget);
            line.name = comparison.variants[v].name + ", " + stageName(i);
            line.colour = seriesColour(v);
            line.dash = seriesDash(v);
            highest = std::max(highest, bandTop(line));
            panel.series.push_back(std::move(line));
        }
        panels.push_back(std::move(panel));
    }
    for (ChartPanel& panel : panels) {
        panel.layout.yLow = 0.0;
        panel.layout.yHigh = shareTop(highest);
    }
    clipBands(panels);
    return renderPanels(layout, std::move(panels));
}

namespace {

// The share of a set's pairs reached by each attempt, one panel per stage
// size, a line per variant (one variant: the colour of its size).
std::string targetSetPanels(const std::vector<const SweepSummary*>& summaries,
                            const std::vector<std::string>& names, PanelsLayout layout) {
    // Needs at least one summary; its largest budget is used for all of them.
    const SweepSummary& first = *summaries.front();
    const std::int64_t budget = largestBudget(first);
    std::size_t stages = 0;
    std::int64_t earliest = 0;
    for (const SweepSummary* summary : summaries) {
        stages = std::max(stages, summary->best.size());
        // The entries of reachedAt are pairs of an attempt and a count, and have to be in
        // ascending order of attempt: the front is taken as the earliest, and the line is drawn in
        // their order.
        for (const TargetSetRow& row : summary->targetSetRows)
            if (row.budget == budget && !row.reachedAt.empty())
                earliest = earliest == 0 ? row.reachedAt.front().first
                                         : std::min(earliest, row.reachedAt.front().first);
    }
    ChartLayout axes;
    runTimeAxis(axes, earliest, budget);
    axes.xLabel = "attempt t (log scale)";
    axes.yLabel = "share of (seed, target) pairs";
    const bool several = summaries.size() > 1;
    // With a single summary names is not read, so targetSetChart can pass an empty list.
    if (several)
        for (std::size_t v = 0; v < names.size(); ++v)
            layout.legend.push_back(LegendEntry{names[v], seriesColour(v), seriesDash(v), false});
    std::vector<ChartPanel> panels;
    double highest = 0.0;
    for (std::size_t i = 0; i < stages; ++i) {
        ChartPanel panel;
        panel.layout = axes;
        panel.layout.title = stageName(i);
        for (std::size_t v = 0; v < summaries.size(); ++v) {
            const TargetSetRow* row =
                targetSetRowOf(*summaries[v], budget, Stage::at(static_cast<int>(i)).size);
            if (row == nullptr || row->pairs == 0) continue;
            // Only one summary's counts fit in the title; with several variants the panel shows
            // the size alone.
            if (!several)
                panel.layout.title += ": " + std::to_string(row->reached) + "/" +
                                      std::to_string(row->pairs) + " pairs";
            ChartSeries line;
            line.step = true;
            line.stepEnd = static_cast<double>(budget);
            // Starts the line at a share of 0 at the left edge, and ensures that back() below has
            // a point even when no pair was reached.
            line.points.emplace_back(axes.xLow, 0.0);
            std::uint64_t reached = 0;
            // The counts are summed along the way: (10, 2) and (40, 3) of 20 pairs give the shares
            // 0.1 at attempt 10 and 0.25 at attempt 40.
            for (const auto& [attempt, count] : row->reachedAt) {
                reached += count;
                line.points.emplace_back(static_cast<double>(attempt),
                                         static_cast<double>(reached) /
                                             static_cast<double>(row->pairs));
            }
            line.name = several ? names[v] + ", " + stageName(i) : stageName(i);
            line.colour = several ? seriesColour(v) : sizeColour(i);
            if (several) line.dash = seriesDash(v);
            highest = std::max(highest, line.points.back().second);
            panel.series.push_back(std::move(line));
        }
        panels.push_back(std::move(panel));
    }
    for (ChartPanel& panel : panels) {
        panel.layout.yLow = 0.0;
        panel.layout.yHigh = shareTop(highest);
    }
    clipBands(panels);
    return renderPanels(layout, std::move(panels));
}

// With a text for the set the name reads like "text (3 targets)", without one just "3 targets"; a
// count of one takes the singular.
std::string targetSetName(const SweepSummary& summary) {
    const std::size_t count = summary.targetSet.size();
    return (summary.question.targetSetText.empty() ? std::string()
                                                   : summary.question.targetSetText + " (") +
           std::to_string(count) + (count == 1 ? " target" : " targets") +
           (summary.question.targetSetText.empty() ? "" : ")");
}

} // namespace

std::string targetSetChart(const SweepSummary& summary, const std::string& source,
                           const ChartStyle& style) {
    return targetSetPanels(
        {&summary}, {},
        panelsLayout("Run-time distribution over targets " + targetSetName(summary) +
                         ": pairs of a seed and a target at or below it by attempt "
                         "t, one panel per stage size",
                     studySubtitle(summary, source), style));
}

std::string variantTargetSetChart(const VariantComparison& comparison, const ChartStyle& style) {
    // Pointers into the comparison avoid copying whole summaries; they are used only during this
    // call.
    std::vector<const SweepSummary*> summaries;
    for (const SweepSummary& summary : comparison.summaries)
        summaries.push_back(&summary);
    std::vector<std::string> names;
    for (const Variant& variant : comparison.variants)
        names.push_back(variant.name);
    // The title names the target set of the first summary on behalf of all variants.
    return targetSetPanels(
        summaries, names,
        panelsLayout("Run-time distributions over targets " +
                         targetSetName(comparison.summaries.front()) +
                         " by variant: pairs of a seed and a target at or below it by attempt t, "
                         "one panel per stage size",
                     variantsSubtitle(comparison), style));
}

} // namespace tolvane
