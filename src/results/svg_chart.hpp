#pragma once
// A line chart as plain SVG: axes with ticks and labels, a title, one line
// per series and a legend. No scripts, no external resources.

#include <string>
#include <utility>
#include <vector>

namespace tolvane {

struct ChartSeries {
    std::string name;
    std::vector<std::pair<double, double>> points; // (x, y), x rising
    // A step line holds each y until the next point's x, then drops or rises
    // to it; it runs on to `stepEnd` when that lies beyond the last point.
    bool step = false;
    double stepEnd = 0.0;
};

struct ChartLayout {
    std::string title;    // first title line
    std::string subtitle; // second title line; may be empty
    std::string xLabel;
    std::string yLabel;
    bool logX = false; // x on a log scale (every x must be above 0)
    int width = 960;
    int height = 600;
};

// The colour of series `index`: twelve distinct colours, then again from the first.
const char* seriesColour(std::size_t index);

// `text` with &, <, > and quotes escaped for XML; bytes that are not UTF-8 are
// read as Latin-1.
std::string xmlText(const std::string& text);

// The whole SVG document.
std::string renderLineChart(const ChartLayout& layout, const std::vector<ChartSeries>& series);

} // namespace tolvane
