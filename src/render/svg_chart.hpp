#pragma once
// Plain SVG charts: lines, step lines, points with interval bars and shaded
// bands, on linear or log axes, with a title, a subtitle, labelled axes and a
// legend. No scripts, no external resources.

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
    // Empty: the palette's colour and dash of the series' place.
    std::string colour;
    std::string dash;
    bool line = true;     // false: points only
    bool markers = false; // a dot at every point
    // Per point, a vertical bar from low to high (empty: none).
    std::vector<std::pair<double, double>> bars;
    // Per point, a shaded band from low to high behind the line (empty: none).
    std::vector<std::pair<double, double>> band;
    bool inLegend = true;
    double width = 2.0;   // of the line
    double opacity = 1.0; // of the line: below 1 where many lines overlap
};

// A legend line that stands for several series (a colour, or a dash).
struct LegendEntry {
    std::string name;
    std::string colour;
    std::string dash;
    bool markers = false;
};

// A vertical line across the plot at `x`, dashed, with its label at the top.
struct ChartMark {
    double x = 0.0;
    std::string label;
};

struct ChartLayout {
    std::string title;    // first title line
    std::string subtitle; // below the title, wrapped to fit; may be empty
    std::string xLabel;
    std::string yLabel;
    bool logX = false; // x on a log scale (every x must be above 0)
    // y on a log scale; values at or below 0 are drawn on a floor below the
    // least positive value, marked and labelled `floorLabel`.
    bool logY = false;
    std::string floorLabel = "0";
    // Fixed x range where xHigh > xLow (on a log scale also xLow > 0).
    double xLow = 0.0;
    double xHigh = 0.0;
    // Fixed y range where yHigh > yLow (linear scales only).
    double yLow = 0.0;
    double yHigh = 0.0;
    int width = 960;
    int height = 600;
    // The size of axis labels, ticks and legend text; the title is 3/13 larger
    // and every margin and line spacing grows with it.
    double fontSize = 13.0;
    // Shown instead of the series' own entries where not empty.
    std::vector<LegendEntry> legend;
    bool legendShown = true; // false: no legend and no room for one
    bool fineTicks = true;   // log axes of few decades: also ticks at 2 and 5 times each power
    std::vector<ChartMark> marks;
};

// What a user sets for every chart of a picture: its size in pixels (0: the
// chart's own) and its text size.
struct ChartStyle {
    int width = 0;
    int height = 0;
    double fontSize = 13.0;
};

// `layout` with the style's size (where set) and text size.
void applyStyle(ChartLayout& layout, const ChartStyle& style);

// Colours for an ordered quantity such as the stage size: `count` colours
// taken evenly from a perceptually ordered palette (viridis), dark purple for
// the first to green for the last, each with a contrast of at least 3:1 on
// white, so that lines of every colour stay readable.
std::string orderedColour(std::size_t index, std::size_t count);

// WCAG's contrast ratio of a colour "#rrggbb" against white.
double contrastOnWhite(const std::string& colour);

// Small multiples: one chart per panel in a grid of `columns`, under one
// title, subtitle and legend. Each panel's layout gives its title, axes and
// ranges; its width, height and font size are set here.
struct ChartPanel {
    ChartLayout layout;
    std::vector<ChartSeries> series;
};
struct PanelsLayout {
    std::string title;
    std::string subtitle;
    std::vector<LegendEntry> legend; // in one row below the subtitle
    int width = 960;
    int height = 0; // 0: 260 pixels (times the text's scale) a row of panels
    double fontSize = 13.0;
    int columns = 4;
};
std::string renderPanels(const PanelsLayout& layout, std::vector<ChartPanel> panels);

// The colour of series `index`: the eight colours of Okabe and Ito's
// colour-blind-safe palette, then again with a dash (seriesDash).
const char* seriesColour(std::size_t index);
// The stroke-dasharray of series `index`: none for the first eight, then a
// new dash pattern for every further eight.
const char* seriesDash(std::size_t index);

// `text` with &, <, > and quotes escaped for XML and HTML, its control
// characters as spaces; a character that markup may not hold
// (markupCharacter: C1, U+FFFE, ...) becomes U+FFFD, and a byte that starts
// no well-formed UTF-8 character (utf8CharAt) is read as Latin-1, or becomes
// U+FFFD where Latin-1 has a control (0x80 to 0x9F). The result is UTF-8
// that every XML and HTML parser takes.
std::string xmlText(const std::string& text);

// `text` cut at spaces into lines of about `width` pixels of `fontSize` text,
// counted in characters; a word longer than a line is cut between two
// characters, never inside one.
std::vector<std::string> wrapText(const std::string& text, double width, double fontSize);

// The whole SVG document.
std::string renderLineChart(const ChartLayout& layout, const std::vector<ChartSeries>& series);

// A chart's document as an element placed `y` pixels down (and `x` right)
// in a larger one: its own <svg> element, without the XML declaration.
std::string placedChart(const std::string& document, int y, int x = 0);

} // namespace tolvane
