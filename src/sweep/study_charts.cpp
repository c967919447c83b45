#include "sweep/study_charts.hpp"
#include "model/stage.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "model/experiment.hpp"
#include "render/svg_chart.hpp"

namespace tolvane {

namespace {

std::string stageName(std::size_t stage) {
    return "N = " + std::to_string(Stage::at(static_cast<int>(stage)).size);
}

std::string targetName(double target) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%g", target);
    return text;
}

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

std::string runTimeChart(const SweepSummary& summary, double target, const std::string& source) {
    const std::int64_t budget = largestBudget(summary);
    ChartLayout layout;
    layout.title =
        "Run-time distribution: seeds at score " + targetName(target) + " or below by attempt t";
    layout.subtitle = studySubtitle(summary, source);
    layout.xLabel = "attempt t (log scale)";
    layout.yLabel = "fraction of seeds at the target";
    layout.logX = true;
    std::vector<ChartSeries> series;
    const std::size_t stages = summary.best.size();
    for (std::size_t i = 0; i < stages; ++i) {
        const SuccessRow* row =
            successRowOf(summary, target, budget, Stage::at(static_cast<int>(i)).size);
        const std::vector<std::int64_t> none;
        const std::vector<std::int64_t>& firsts = row ? row->figures.firstSuccesses : none;
        const std::uint64_t seeds = row ? row->figures.seeds : 0;
        ChartSeries line;
        line.name = stageName(i);
        line.step = true;
        line.stepEnd = static_cast<double>(budget);
        line.points.emplace_back(1.0, 0.0);
        for (std::size_t k = 0; k < firsts.size(); ++k)
            if (k + 1 == firsts.size() || firsts[k + 1] != firsts[k])
                line.points.emplace_back(
                    static_cast<double>(firsts[k]),
                    static_cast<double>(k + 1) /
                        static_cast<double>(std::max<std::uint64_t>(seeds, 1)));
        series.push_back(std::move(line));
    }
    // From 0 to a round fraction above the highest, so that rare successes show.
    double highest = 0.0;
    for (const ChartSeries& line : series)
        highest = std::max(highest, line.points.back().second);
    layout.yLow = 0.0;
    layout.yHigh = 1.0;
    for (const double top : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5})
        if (highest * 1.1 <= top) {
            layout.yHigh = top;
            break;
        }
    return renderLineChart(layout, series);
}

std::string successChart(const SweepSummary& summary, double target, const std::string& source) {
    ChartLayout layout;
    layout.title = "Success rate by stage size: seeds at score " + targetName(target) +
                   " or below, with 95% Wilson intervals";
    layout.subtitle = studySubtitle(summary, source);
    layout.xLabel = "stage size N (instructions)";
    layout.yLabel = "seeds at the target (%)";
    // Room beside the first and last size for their bars.
    layout.xLow = 0.0;
    layout.xHigh = Stage::at(static_cast<int>(summary.best.size())).size;
    double highest = 0.0;
    for (const SuccessRow& row : summary.success)
        if (row.target == target) highest = std::max(highest, row.figures.interval.high);
    layout.yLow = 0.0;
    layout.yHigh = highest <= 0.0 ? 1.0 : std::min(100.0, std::ceil(highest * 110.0 / 5.0) * 5.0);
    if (highest > 0.0 && highest * 110.0 < 5.0) layout.yHigh = std::ceil(highest * 110.0);
    std::vector<ChartSeries> series;
    const auto budgets = summary.budgets.size();
    for (std::size_t b = 0; b < budgets; ++b) {
        ChartSeries points;
        points.name = std::to_string(summary.budgets[b]) + " attempts";
        points.markers = true;
        points.line = budgets == 1;
        // Budgets side by side, so that their bars do not hide each other.
        const double offset = (static_cast<double>(b) - (static_cast<double>(budgets) - 1) / 2.0) *
                              (3.0 / static_cast<double>(std::max<std::size_t>(budgets, 2)));
        for (const SuccessRow& row : summary.success) {
            if (row.target != target || row.budget != summary.budgets[b] || row.figures.seeds == 0)
                continue;
            points.points.emplace_back(row.stageSize + offset, row.figures.rate * 100.0);
            points.bars.emplace_back(row.figures.interval.low * 100.0,
                                     row.figures.interval.high * 100.0);
        }
        series.push_back(std::move(points));
    }
    return renderLineChart(layout, series);
}

std::string budgetChart(const SweepSummary& summary, const std::string& source) {
    ChartLayout layout;
    layout.title = "Best score by budget: median of the seeds, quartiles shaded";
    layout.subtitle = studySubtitle(summary, source) +
                      "; from the budget where three in four seeds have a scored program";
    layout.xLabel = "budget (attempts per stage, log scale)";
    layout.yLabel = "best score";
    layout.logX = true;
    std::vector<ChartSeries> series;
    for (std::size_t i = 0; i < summary.budgetCurve.size(); ++i) {
        ChartSeries line;
        line.name = stageName(i);
        for (const StageSpread& spread : summary.budgetCurve[i]) {
            if (spread.seeds == 0) continue;
            // Drawn from where three in four seeds have improved on the
            // stage's unscored first program (which stands at 999999).
            if (spread.upperQuartile >= INITIAL_BEST_SCORE) continue;
            line.points.emplace_back(static_cast<double>(spread.budget), spread.median);
            line.band.emplace_back(spread.lowerQuartile, spread.upperQuartile);
        }
        series.push_back(std::move(line));
    }
    // The medians set the scale; the few high upper quartiles of the first
    // attempts run into its top.
    double highest = 0.0;
    for (const ChartSeries& line : series)
        for (const auto& [budget, median] : line.points)
            highest = std::max(highest, median);
    layout.yLow = 0.0;
    layout.yHigh = highest > 0.0 ? std::ceil(highest * 1.2 / 10.0) * 10.0 : 1.0;
    for (ChartSeries& line : series)
        for (auto& [low, high] : line.band)
            high = std::min(high, layout.yHigh);
    return renderLineChart(layout, series);
}

namespace {

std::string variantsSubtitle(const VariantComparison& comparison) {
    std::string text;
    for (std::size_t v = 0; v < comparison.variants.size(); ++v)
        text += (v > 0 ? "; " : "") + comparison.variants[v].name + " (" +
                std::to_string(comparison.summaries[v].seeds) + " seeds)";
    return text + "; budget " + std::to_string(largestBudget(comparison.summaries.front())) +
           " attempts per stage";
}

} // namespace

std::string variantSuccessChart(const VariantComparison& comparison, double target) {
    const SweepSummary& first = comparison.summaries.front();
    const std::int64_t budget = largestBudget(first);
    ChartLayout layout;
    layout.title = "Success rate by stage size and variant: seeds at score " + targetName(target) +
                   " or below, with 95% Wilson intervals";
    layout.subtitle = variantsSubtitle(comparison);
    layout.xLabel = "stage size N (instructions)";
    layout.yLabel = "seeds at the target (%)";
    std::size_t stages = 0;
    for (const SweepSummary& s : comparison.summaries)
        stages = std::max(stages, s.best.size());
    layout.xLow = 0.0;
    layout.xHigh = static_cast<double>(stages + 1) * STAGE_SIZE_STEP;
    double highest = 0.0;
    std::vector<ChartSeries> series;
    const std::size_t k = comparison.variants.size();
    for (std::size_t v = 0; v < k; ++v) {
        ChartSeries points;
        points.name = comparison.variants[v].name;
        points.markers = true;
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
    layout.yHigh = highest <= 0.0 ? 1.0 : std::min(100.0, std::ceil(highest * 110.0 / 5.0) * 5.0);
    return renderLineChart(layout, series);
}

std::string variantRunTimeChart(const VariantComparison& comparison, double target) {
    const std::int64_t budget = largestBudget(comparison.summaries.front());
    ChartLayout layout;
    layout.title = "Run-time distributions by variant: seeds at score " + targetName(target) +
                   " or below by attempt t";
    layout.subtitle = variantsSubtitle(comparison);
    layout.xLabel = "attempt t (log scale)";
    layout.yLabel = "fraction of seeds at the target";
    layout.logX = true;
    std::vector<ChartSeries> series;
    std::vector<std::size_t> sizes;
    double highest = 0.0;
    for (std::size_t v = 0; v < comparison.variants.size(); ++v) {
        const SweepSummary& summary = comparison.summaries[v];
        // A dash of its own per variant: the palette's dash of place 8v.
        const char* dash = seriesDash(v * 8);
        for (std::size_t i = 0; i < summary.best.size(); ++i) {
            const SuccessRow* row =
                successRowOf(summary, target, budget, static_cast<int>(i + 1) * STAGE_SIZE_STEP);
            if (row == nullptr || row->figures.seeds == 0) continue;
            const std::vector<std::int64_t>& firsts = row->figures.firstSuccesses;
            ChartSeries line;
            line.name = comparison.variants[v].name + ", " + stageName(i);
            line.colour = seriesColour(i);
            line.dash = dash;
            line.step = true;
            line.stepEnd = static_cast<double>(budget);
            line.inLegend = false;
            line.points.emplace_back(1.0, 0.0);
            for (std::size_t n = 0; n < firsts.size(); ++n)
                if (n + 1 == firsts.size() || firsts[n + 1] != firsts[n])
                    line.points.emplace_back(static_cast<double>(firsts[n]),
                                             static_cast<double>(n + 1) /
                                                 static_cast<double>(row->figures.seeds));
            highest = std::max(highest, line.points.back().second);
            series.push_back(std::move(line));
            if (std::find(sizes.begin(), sizes.end(), i) == sizes.end()) sizes.push_back(i);
        }
        layout.legend.push_back(LegendEntry{comparison.variants[v].name, "#000000", dash, false});
    }
    std::sort(sizes.begin(), sizes.end());
    for (std::size_t i : sizes)
        layout.legend.push_back(LegendEntry{stageName(i), seriesColour(i), "", false});
    layout.yLow = 0.0;
    layout.yHigh = 1.0;
    for (const double top : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5})
        if (highest * 1.1 <= top) {
            layout.yHigh = top;
            break;
        }
    return renderLineChart(layout, series);
}

} // namespace tolvane
