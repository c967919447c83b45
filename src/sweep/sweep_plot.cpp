/*
 * Turns a sweep's summary into one SVG picture of two line charts, one above the other. A single
 * pass over the summary's stages fills both sets of series, so the charts share their x values.
 * The upper chart's layout is styled first and then copied for the lower one, and its resulting
 * size fixes the size of the whole picture.
 */
#include "sweep/sweep_plot.hpp"

#include <nlohmann/json.hpp>

#include "render/svg_chart.hpp"

namespace tolvane {

namespace {

constexpr int CHART_WIDTH = 960;
constexpr int CHART_HEIGHT = 480;

} // namespace

// Needs a non-empty `summary.budgets` whenever there are stages, since the loop takes its last
// element. Stages at other budgets or without seeds add no point, so a line runs straight on to
// the next stage that has one.
std::string sweepChart(const SweepSummary& summary, const std::string& source,
                       const ChartStyle& style) {
    const ExperimentSettings& settings = summary.header.settings;
    const std::string subtitle =
        std::to_string(summary.seeds) + " seeds of " + source + "; " +
        std::to_string(settings.attemptsPerStage) + " attempts per stage, step limit " +
        std::to_string(settings.stepLimit) + searchText(settings.search) + ", inputs " +
        settings.inputSeries + " outputs " + settings.outputSeries;

    std::vector<ChartSeries> spread(4);
    spread[0].name = "minimum";
    spread[1].name = "lower quartile";
    spread[2].name = "median";
    spread[3].name = "upper quartile";
    std::vector<ChartSeries> exact(1);
    exact[0].name = "exact programs";
    for (const StageSpread& s : summary.stages) {
        // At the largest budget the files hold.
        if (s.budget != summary.budgets.back() || s.seeds == 0) continue;
        const double x = s.stageSize;
        spread[0].points.emplace_back(x, s.min);
        spread[1].points.emplace_back(x, s.lowerQuartile);
        spread[2].points.emplace_back(x, s.median);
        spread[3].points.emplace_back(x, s.upperQuartile);
        // A fraction becomes a percentage to match the axis label: 0.25 is drawn at 25.
        exact[0].points.emplace_back(x, s.exactShare * 100.0);
    }

    ChartLayout scores;
    scores.title = "Best score over seeds, by stage size";
    scores.subtitle = subtitle;
    scores.xLabel = "stage size (instructions)";
    scores.yLabel = "best score of a seed";
    // The style's height is the whole picture's, half of it each chart's.
    applyStyle(scores,
               ChartStyle{style.width > 0 ? style.width : CHART_WIDTH,
                          style.height > 0 ? style.height / 2 : CHART_HEIGHT, style.fontSize});
    const int width = scores.width;
    const int height = scores.height;
    // Copied only after applyStyle, so that both charts have the same size, subtitle and x axis
    // label.
    ChartLayout shares = scores;
    shares.title = "Share of seeds with an exact program (score 0), by stage size";
    shares.yLabel = "seeds (%)";

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(2 * height) + "\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(2 * height) + "\">\n";
    svg += placedChart(renderLineChart(scores, spread), 0);
    // Moved down by one chart's height, into the lower half of the view box.
    svg += placedChart(renderLineChart(shares, exact), height);
    svg += "</svg>\n";
    return svg;
}

} // namespace tolvane
