/*
 * Builds an SVG chart as one string, in drawing order, so later elements lie over earlier ones.
 * renderLineChart first finds the range of the data, widens it to a range that is never empty, and
 * derives from it two mappings from data to pixels. Grid, labels and lines all use these mappings,
 * which keeps them aligned. Texts supplied by the caller pass through xmlText, and a series' place
 * in the vector fixes its colour in both the plot and the legend.
 */
#include "results/svg_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tolvane {

namespace {

constexpr const char* COLOURS[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                   "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
                                   "#bcbd22", "#17becf", "#000080", "#800000"};

std::string number(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A tick label: whole numbers without a fraction, others with up to six digits.
std::string tickLabel(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.6g", value);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A step of 1, 2 or 5 times a power of ten near range / 6.
double niceStep(double range) {
    const double raw = range / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    return 10.0 * power;
}

// Sets `length` from the lead byte, then checks that the bytes after it have the form 10xxxxxx.
// `length` is of use only when the result is true. A lone continuation byte, or 0xC0 and 0xC1,
// which could only spell ASCII the long way, gives 0.
bool validUtf8At(const std::string& text, std::size_t at, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[at]);
    length = byte >= 0xF0 && byte < 0xF5 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    // Must come before the loop, which would otherwise read past the end when a sequence is cut
    // off by the end of the text.
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    return true;
}

} // namespace

const char* seriesColour(std::size_t index) {
    return COLOURS[index % std::size(COLOURS)];
}

std::string xmlText(const std::string& text) {
    std::string escaped;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        std::size_t length = 0;
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '"')
            escaped += "&quot;";
        else if (byte < 0x20)
            escaped += ' '; // no control characters in XML 1.0
        else if (byte < 0x80)
            escaped += c;
        else if (validUtf8At(text, at, length)) {
            escaped += text.substr(at, length);
            // The loop's own step adds the last one, so a two-byte character moves `at` by 1 here.
            at += length - 1;
        } else {
            // Latin-1 codes equal the Unicode code points, so the byte's value serves as the
            // character reference: a lone 0xE9 becomes &#233;.
            escaped += "&#" + std::to_string(byte) + ";";
        }
    }
    return escaped;
}

std::string renderLineChart(const ChartLayout& layout, const std::vector<ChartSeries>& series) {
    // The plot area, with room for the title, the axes' labels and the legend.
    const double left = 90, top = 70, right = layout.width - 200.0, bottom = layout.height - 70.0;

    // The ranges start inverted, at plus and minus infinity, so the first point sets both ends.
    // They stay inverted when there are no points, which the tests after the loop detect.
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
    double yMin = xMin, yMax = -xMin;
    for (const ChartSeries& s : series) {
        for (const auto& [x, y] : s.points) {
            xMin = std::min(xMin, x);
            xMax = std::max(xMax, x);
            yMin = std::min(yMin, y);
            yMax = std::max(yMax, y);
        }
        if (s.step && !s.points.empty()) xMax = std::max(xMax, s.stepEnd);
    }
    // The stand-by value is 1 and not 0 so that a log scale still has a logarithm to take.
    if (!(xMin <= xMax)) xMin = xMax = 1.0; // no points at all
    if (!(yMin <= yMax)) yMin = yMax = 0.0;

    // The x range: whole decades on a log scale.
    double xLow = xMin, xHigh = xMax;
    if (layout.logX) {
        // Values from 3 to 2500 give an axis from 1 to 10000. The floor of 1e-300 keeps the
        // logarithm finite for the range only; px takes the logarithm of each point as it is.
        xLow = std::pow(10.0, std::floor(std::log10(std::max(xMin, 1e-300))));
        xHigh = std::pow(10.0, std::ceil(std::log10(std::max(xMax, 1e-300))));
        // A lone x of 100 rounds to 100 both ways; one more decade keeps px from dividing by zero.
        if (xHigh <= xLow) xHigh = xLow * 10.0;
    } else if (xHigh <= xLow) {
        xHigh = xLow + 1.0;
    }
    // The y range: whole steps around the values.
    if (yMax - yMin < 1e-9) {
        yMin -= 1.0;
        yMax += 1.0;
    }
    // Values from 3 to 47 give a step of 10 and an axis from 0 to 50, so the top and bottom of the
    // frame fall on ticks.
    const double yStep = niceStep(yMax - yMin);
    const double yLow = std::floor(yMin / yStep) * yStep;
    const double yHigh = std::ceil(yMax / yStep) * yStep;

    const auto px = [&](double x) {
        const double t = layout.logX ? (std::log10(x) - std::log10(xLow)) /
                                           (std::log10(xHigh) - std::log10(xLow))
                                     : (x - xLow) / (xHigh - xLow);
        return left + t * (right - left);
    };
    // SVG counts y downwards, hence the subtraction from the bottom: yLow lands on the bottom edge
    // and yHigh on the top.
    const auto py = [&](double y) { return bottom - (y - yLow) / (yHigh - yLow) * (bottom - top); };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(layout.width) +
           "\" height=\"" + std::to_string(layout.height) + "\" viewBox=\"0 0 " +
           std::to_string(layout.width) + " " + std::to_string(layout.height) +
           "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(layout.width / 2.0) +
           "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\">" +
           xmlText(layout.title) + "</text>\n";
    if (!layout.subtitle.empty())
        svg += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"50\" text-anchor=\"middle\">" +
               xmlText(layout.subtitle) + "</text>\n";

    // Grid and ticks.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    // Labels are gathered apart and added after the grid's group is closed, since inside it the
    // text would inherit the grey stroke.
    std::string labels;
    // Counts both ends. The small addition makes up for rounding in the division: a quotient of
    // 2.9999999 counts as 3 steps and gives 4 ticks, where plain floor would lose the last one.
    const auto ticks = [](double low, double high, double step) {
        return static_cast<int>(std::floor((high - low) / step + 1e-6)) + 1;
    };
    if (layout.logX) {
        // Rounded, not truncated, because the logarithm of a power of ten may come out just below
        // the whole number.
        const int decades = static_cast<int>(std::lround(std::log10(xHigh / xLow)));
        for (int k = 0; k <= decades; ++k) {
            const double x = xLow * std::pow(10.0, k);
            svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top) + "\" x2=\"" +
                   number(px(x)) + "\" y2=\"" + number(bottom) + "\"/>\n";
            labels += "<text x=\"" + number(px(x)) + "\" y=\"" + number(bottom + 18) +
                      "\" text-anchor=\"middle\">" + tickLabel(x) + "</text>\n";
        }
    } else {
        const double xStep = niceStep(xHigh - xLow);
        // The linear x range is not widened to whole steps, so ticks start at the first multiple
        // inside it: from 3 to 47 with a step of 10 they stand at 10, 20, 30 and 40.
        const double first = std::ceil(xLow / xStep) * xStep;
        for (int k = 0; k < ticks(first, xHigh, xStep); ++k) {
            // Multiplied out from the first tick, so rounding errors do not add up along the axis.
            const double x = first + k * xStep;
            svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top) + "\" x2=\"" +
                   number(px(x)) + "\" y2=\"" + number(bottom) + "\"/>\n";
            labels += "<text x=\"" + number(px(x)) + "\" y=\"" + number(bottom + 18) +
                      "\" text-anchor=\"middle\">" + tickLabel(x) + "</text>\n";
        }
    }
    for (int k = 0; k < ticks(yLow, yHigh, yStep); ++k) {
        const double y = yLow + k * yStep;
        svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(py(y)) + "\" x2=\"" +
               number(right) + "\" y2=\"" + number(py(y)) + "\"/>\n";
        labels += "<text x=\"" + number(left - 8) + "\" y=\"" + number(py(y) + 4) +
                  "\" text-anchor=\"end\">" + tickLabel(y) + "</text>\n";
    }
    svg += "</g>\n";
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(right - left) + "\" height=\"" + number(bottom - top) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += labels;
    svg += "<text x=\"" + number((left + right) / 2) + "\" y=\"" + number(bottom + 45) +
           "\" text-anchor=\"middle\">" + xmlText(layout.xLabel) + "</text>\n";
    // The translation comes first, so the text turns about its own anchor and not about the corner
    // of the image.
    svg += "<text transform=\"translate(" + number(left - 60) + " " + number((top + bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + xmlText(layout.yLabel) + "</text>\n";

    // The lines, then the legend.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeries& s = series[i];
        // An empty series draws no line but keeps its index, so the others keep their colours and
        // the legend below still names it.
        if (s.points.empty()) continue;
        std::string points;
        for (std::size_t k = 0; k < s.points.size(); ++k) {
            const auto [x, y] = s.points[k];
            // The extra corner at the new x and the old y makes the step. Points (1, 5) and (3, 2)
            // become (1, 5), (3, 5), (3, 2), and a stepEnd of 6 adds (6, 2).
            if (s.step && k > 0)
                points += number(px(x)) + "," + number(py(s.points[k - 1].second)) + " ";
            points += number(px(x)) + "," + number(py(y)) + " ";
        }
        if (s.step && s.stepEnd > s.points.back().first)
            points += number(px(s.stepEnd)) + "," + number(py(s.points.back().second));
        svg += "<polyline fill=\"none\" stroke=\"" + std::string(seriesColour(i)) +
               "\" stroke-width=\"2\" points=\"" + points + "\"><title>" + xmlText(s.name) +
               "</title></polyline>\n";
    }
    // Rows stand 20 units apart and are not limited by the plot's height.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double y = top + 10 + 20.0 * static_cast<double>(i);
        svg += "<line x1=\"" + number(right + 20) + "\" y1=\"" + number(y) + "\" x2=\"" +
               number(right + 44) + "\" y2=\"" + number(y) + "\" stroke=\"" +
               std::string(seriesColour(i)) + "\" stroke-width=\"2\"/>\n";
        svg += "<text x=\"" + number(right + 52) + "\" y=\"" + number(y + 4) + "\">" +
               xmlText(series[i].name) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tolvane
