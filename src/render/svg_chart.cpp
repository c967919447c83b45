#include "render/svg_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "io/utf8.hpp"

namespace tolvane {

namespace {

// Okabe and Ito's palette, black and the pale yellow last.
constexpr const char* COLOURS[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                   "#E69F00", "#56B4E9", "#000000", "#F0E442"};
constexpr const char* DASHES[] = {"", "8 4", "2 3", "8 3 2 3"};

constexpr double TITLE_SIZE = 16.0;
constexpr double TEXT_SIZE = 13.0;

std::string number(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A tick label: whole numbers without a fraction, others with up to six
// digits; powers of ten from 10^4 on as 1e4.
std::string tickLabel(double value) {
    char text[32];
    const double power = std::log10(std::fabs(value));
    int length = 0;
    if (value != 0.0 && std::fabs(power - std::round(power)) < 1e-9 &&
        (power >= 3.5 || power <= -3.5))
        length = std::snprintf(text, sizeof text, "1e%d", static_cast<int>(std::lround(power)));
    else
        length = std::snprintf(text, sizeof text, "%.6g", value);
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

// The bytes of the character at `text[at]`: a well-formed UTF-8 sequence,
// else one byte.
std::size_t characterLength(std::string_view text, std::size_t at) {
    return std::max<std::size_t>(1, utf8CharAt(text, at).length);
}

// A wide estimate of one character's width in sans-serif text, so that
// wrapped text fits in any common font.
double characterWidth(double fontSize) {
    return 0.6 * fontSize;
}

std::string dashAttribute(const std::string& dash) {
    return dash.empty() ? std::string() : " stroke-dasharray=\"" + dash + "\"";
}

// Where values go on one axis.
struct Axis {
    bool log = false;
    double low = 0.0; // the axis' ends, in values
    double high = 1.0;
    double floor = 0.0; // log axes: where values at or below 0 are drawn; 0 for none
    double from = 0.0;  // the axis' ends, in pixels
    double to = 1.0;

    double at(double value) const {
        if (log) {
            const double v = value > 0.0 ? value : floor;
            const double t =
                (std::log10(v) - std::log10(low)) / (std::log10(high) - std::log10(low));
            return from + t * (to - from);
        }
        return from + (value - low) / (high - low) * (to - from);
    }
};

// A log axis over the positive values in [least, most]; `zeros` when some
// values are 0 or less, which then get a floor a decade below.
Axis logAxis(double least, double most, bool zeros) {
    Axis axis;
    axis.log = true;
    if (!(least <= most)) least = most = 1.0;
    axis.low = std::pow(10.0, std::floor(std::log10(least)));
    axis.high = std::pow(10.0, std::ceil(std::log10(most)));
    if (axis.high <= axis.low) axis.high = axis.low * 10.0;
    if (zeros) {
        axis.floor = axis.low / 10.0;
        axis.low = axis.floor;
    }
    return axis;
}

// The ticks of an axis: (value, label).
std::vector<std::pair<double, std::string>> ticksOf(const Axis& axis,
                                                    const std::string& floorLabel) {
    std::vector<std::pair<double, std::string>> ticks;
    if (axis.log) {
        const int decades = static_cast<int>(std::lround(std::log10(axis.high / axis.low)));
        const int every = decades > 10 ? 2 : 1;
        // Few decades also get 2 and 5 times each power of ten.
        const bool fine = decades - (axis.floor > 0.0 ? 1 : 0) <= 3;
        for (int k = 0; k <= decades; ++k) {
            const double v = axis.low * std::pow(10.0, k);
            if (axis.floor > 0.0 && k == 0)
                ticks.emplace_back(v, floorLabel);
            else if ((k - (axis.floor > 0.0 ? 1 : 0)) % every == 0 || k == decades)
                ticks.emplace_back(v, tickLabel(v));
            if (fine && k < decades && !(axis.floor > 0.0 && k == 0))
                for (const double factor : {2.0, 5.0})
                    ticks.emplace_back(v * factor, tickLabel(v * factor));
        }
        return ticks;
    }
    const double step = niceStep(axis.high - axis.low);
    const double first = std::ceil(axis.low / step - 1e-9) * step;
    const int count = static_cast<int>(std::floor((axis.high + step * 1e-6 - first) / step)) + 1;
    for (int i = 0; i < count; ++i) {
        const double v = first + i * step;
        ticks.emplace_back(std::fabs(v) < step * 1e-9 ? 0.0 : v,
                           tickLabel(std::fabs(v) < step * 1e-9 ? 0.0 : v));
    }
    return ticks;
}

} // namespace

const char* seriesColour(std::size_t index) {
    return COLOURS[index % std::size(COLOURS)];
}

const char* seriesDash(std::size_t index) {
    return DASHES[(index / std::size(COLOURS)) % std::size(DASHES)];
}

std::string xmlText(const std::string& text) {
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char character = utf8CharAt(text, at);
        if (character.length == 0) {
            // A byte that starts no character: Latin-1, where that is a
            // printable character.
            const auto byte = static_cast<unsigned char>(text[at]);
            if (byte >= 0xA0)
                escaped += "&#" + std::to_string(byte) + ";";
            else
                escaped += REPLACEMENT;
            ++at;
            continue;
        }
        const char32_t code = character.code;
        if (code == '&')
            escaped += "&amp;";
        else if (code == '<')
            escaped += "&lt;";
        else if (code == '>')
            escaped += "&gt;";
        else if (code == '"')
            escaped += "&quot;";
        else if (code < 0x20 || code == 0x7F)
            escaped += ' '; // a label is one line
        else if (markupCharacter(code))
            escaped.append(text, at, character.length);
        else
            escaped += REPLACEMENT;
        at += character.length;
    }
    return escaped;
}

std::vector<std::string> wrapText(const std::string& text, double width, double fontSize) {
    const auto most = static_cast<std::size_t>(std::max(8.0, width / characterWidth(fontSize)));
    // Lengths are counted in characters, and a long word is cut between two.
    const auto characters = [](std::string_view part) {
        std::size_t count = 0;
        for (std::size_t at = 0; at < part.size(); at += characterLength(part, at))
            ++count;
        return count;
    };
    std::vector<std::string> lines;
    std::string line;
    std::size_t lineLength = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        std::size_t wordLength = characters(word);
        start = end + 1;
        // A word longer than a line is cut.
        while (wordLength > most) {
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            lineLength = 0;
            std::size_t cut = 0;
            for (std::size_t k = 0; k < most; ++k)
                cut += characterLength(word, cut);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
            wordLength -= most;
        }
        if (!line.empty() && lineLength + 1 + wordLength > most) {
            lines.push_back(std::move(line));
            line.clear();
            lineLength = 0;
        }
        if (!line.empty()) {
            line += ' ';
            ++lineLength;
        }
        line += word;
        lineLength += wordLength;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::string renderLineChart(const ChartLayout& layout, const std::vector<ChartSeries>& series) {
    // The legend's entries, and the room they need on the right.
    std::vector<LegendEntry> legend = layout.legend;
    if (legend.empty())
        for (std::size_t i = 0; i < series.size(); ++i)
            if (series[i].inLegend)
                legend.push_back(LegendEntry{
                    series[i].name, series[i].colour.empty() ? seriesColour(i) : series[i].colour,
                    series[i].colour.empty() && series[i].dash.empty() ? seriesDash(i)
                                                                       : series[i].dash,
                    series[i].markers});
    std::size_t longest = 0;
    for (const LegendEntry& entry : legend)
        longest = std::max(longest, entry.name.size());
    const double legendWidth =
        std::min(320.0, 72.0 + characterWidth(TEXT_SIZE) * static_cast<double>(longest));

    const std::vector<std::string> titleLines =
        wrapText(layout.title, layout.width - 40.0, TITLE_SIZE);
    const std::vector<std::string> subtitleLines =
        wrapText(layout.subtitle, layout.width - 40.0, TEXT_SIZE);
    const double left = 90;
    const double top = 28.0 + 20.0 * static_cast<double>(titleLines.size()) +
                       17.0 * static_cast<double>(subtitleLines.size()) + 8.0;
    const double right = layout.width - legendWidth;
    const double bottom = layout.height - 70.0;

    // The ranges.
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
    double yMin = xMin, yMax = -xMin, yLeastPositive = xMin;
    bool yZeros = false;
    auto seeY = [&](double y) {
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
        if (y > 0.0)
            yLeastPositive = std::min(yLeastPositive, y);
        else
            yZeros = true;
    };
    for (const ChartSeries& s : series) {
        for (const auto& [x, y] : s.points) {
            xMin = std::min(xMin, x);
            xMax = std::max(xMax, x);
            seeY(y);
        }
        for (const auto& [low, high] : s.bars) {
            seeY(low);
            seeY(high);
        }
        for (const auto& [low, high] : s.band) {
            seeY(low);
            seeY(high);
        }
        if (s.step && !s.points.empty()) xMax = std::max(xMax, s.stepEnd);
    }
    if (!(xMin <= xMax)) xMin = xMax = 1.0; // no points at all
    if (!(yMin <= yMax)) yMin = yMax = 0.0;

    Axis xAxis;
    if (layout.logX) {
        xAxis = logAxis(std::max(xMin, 1e-300), std::max(xMax, 1e-300), false);
    } else if (layout.xHigh > layout.xLow) {
        xAxis.low = layout.xLow;
        xAxis.high = layout.xHigh;
    } else {
        xAxis.low = xMin;
        xAxis.high = xMax > xMin ? xMax : xMin + 1.0;
    }
    xAxis.from = left;
    xAxis.to = right;
    Axis yAxis;
    if (layout.logY) {
        yAxis = logAxis(yLeastPositive, yMax > 0.0 ? yMax : 1.0, yZeros);
    } else if (layout.yHigh > layout.yLow) {
        yAxis.low = layout.yLow;
        yAxis.high = layout.yHigh;
    } else {
        if (yMax - yMin < 1e-9) {
            yMin -= 1.0;
            yMax += 1.0;
        }
        const double step = niceStep(yMax - yMin);
        yAxis.low = std::floor(yMin / step) * step;
        yAxis.high = std::ceil(yMax / step) * step;
    }
    yAxis.from = bottom;
    yAxis.to = top;
    const auto px = [&](double x) { return xAxis.at(x); };
    const auto py = [&](double y) { return yAxis.at(y); };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(layout.width) +
           "\" height=\"" + std::to_string(layout.height) + "\" viewBox=\"0 0 " +
           std::to_string(layout.width) + " " + std::to_string(layout.height) +
           "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    double lineY = 28.0;
    for (const std::string& line : titleLines) {
        svg += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
               "\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\">" + xmlText(line) +
               "</text>\n";
        lineY += 20.0;
    }
    lineY += 2.0;
    for (const std::string& line : subtitleLines) {
        svg += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
               "\" text-anchor=\"middle\">" + xmlText(line) + "</text>\n";
        lineY += 17.0;
    }

    // Grid and ticks.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    std::string labels;
    for (const auto& [x, label] : ticksOf(xAxis, layout.floorLabel)) {
        svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top) + "\" x2=\"" +
               number(px(x)) + "\" y2=\"" + number(bottom) + "\"/>\n";
        labels += "<text x=\"" + number(px(x)) + "\" y=\"" + number(bottom + 18) +
                  "\" text-anchor=\"middle\">" + xmlText(label) + "</text>\n";
    }
    for (const auto& [y, label] : ticksOf(yAxis, layout.floorLabel)) {
        svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(py(y)) + "\" x2=\"" +
               number(right) + "\" y2=\"" + number(py(y)) + "\"/>\n";
        labels += "<text x=\"" + number(left - 8) + "\" y=\"" + number(py(y) + 4) +
                  "\" text-anchor=\"end\">" + xmlText(label) + "</text>\n";
    }
    svg += "</g>\n";
    if (yAxis.floor > 0.0)
        // The floor, where scores of 0 lie: a log scale has no place for them.
        svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(py(yAxis.floor)) + "\" x2=\"" +
               number(right) + "\" y2=\"" + number(py(yAxis.floor)) +
               "\" stroke=\"#555555\" stroke-dasharray=\"2 4\"/>\n";
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" +
           number(right - left) + "\" height=\"" + number(bottom - top) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += labels;
    svg += "<text x=\"" + number((left + right) / 2) + "\" y=\"" + number(bottom + 45) +
           "\" text-anchor=\"middle\">" + xmlText(layout.xLabel) + "</text>\n";
    svg += "<text transform=\"translate(" + number(left - 62) + " " + number((top + bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + xmlText(layout.yLabel) + "</text>\n";

    const auto colourOf = [&](std::size_t i) {
        return series[i].colour.empty() ? std::string(seriesColour(i)) : series[i].colour;
    };
    const auto dashOf = [&](std::size_t i) {
        return series[i].colour.empty() && series[i].dash.empty() ? std::string(seriesDash(i))
                                                                  : series[i].dash;
    };
    // Bands behind every line.
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeries& s = series[i];
        if (s.band.size() != s.points.size() || s.band.empty()) continue;
        std::string points;
        for (std::size_t k = 0; k < s.points.size(); ++k)
            points += number(px(s.points[k].first)) + "," + number(py(s.band[k].second)) + " ";
        for (std::size_t k = s.points.size(); k-- > 0;)
            points += number(px(s.points[k].first)) + "," + number(py(s.band[k].first)) + " ";
        svg += "<polygon fill=\"" + colourOf(i) +
               "\" fill-opacity=\"0.15\" stroke=\"none\" points=\"" + points + "\"/>\n";
    }
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeries& s = series[i];
        if (s.points.empty()) continue;
        const std::string colour = colourOf(i);
        svg += "<g><title>" + xmlText(s.name) + "</title>\n";
        if (s.line) {
            std::string points;
            for (std::size_t k = 0; k < s.points.size(); ++k) {
                const auto [x, y] = s.points[k];
                if (s.step && k > 0)
                    points += number(px(x)) + "," + number(py(s.points[k - 1].second)) + " ";
                points += number(px(x)) + "," + number(py(y)) + " ";
            }
            if (s.step && s.stepEnd > s.points.back().first)
                points += number(px(s.stepEnd)) + "," + number(py(s.points.back().second));
            svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                   number(s.width) + "\"";
            if (s.opacity < 1.0) svg += " stroke-opacity=\"" + number(s.opacity) + "\"";
            svg += dashAttribute(dashOf(i)) + " points=\"" + points + "\"/>\n";
        }
        if (s.bars.size() == s.points.size())
            for (std::size_t k = 0; k < s.points.size(); ++k) {
                const double x = px(s.points[k].first);
                const double low = py(s.bars[k].first), high = py(s.bars[k].second);
                svg += "<path fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\" d=\"M" +
                       number(x) + " " + number(low) + "V" + number(high) + "M" + number(x - 4) +
                       " " + number(low) + "H" + number(x + 4) + "M" + number(x - 4) + " " +
                       number(high) + "H" + number(x + 4) + "\"/>\n";
            }
        if (s.markers)
            for (const auto& [x, y] : s.points)
                svg += "<circle cx=\"" + number(px(x)) + "\" cy=\"" + number(py(y)) +
                       "\" r=\"3.5\" fill=\"" + colour + "\"/>\n";
        svg += "</g>\n";
    }
    for (std::size_t i = 0; i < legend.size(); ++i) {
        const LegendEntry& entry = legend[i];
        const double y = top + 10 + 20.0 * static_cast<double>(i);
        svg += "<line x1=\"" + number(right + 16) + "\" y1=\"" + number(y) + "\" x2=\"" +
               number(right + 48) + "\" y2=\"" + number(y) + "\" stroke=\"" + entry.colour +
               "\" stroke-width=\"2\"" + dashAttribute(entry.dash) + "/>\n";
        if (entry.markers)
            svg += "<circle cx=\"" + number(right + 32) + "\" cy=\"" + number(y) +
                   "\" r=\"3.5\" fill=\"" + entry.colour + "\"/>\n";
        svg += "<text x=\"" + number(right + 56) + "\" y=\"" + number(y + 4) + "\">" +
               xmlText(entry.name) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string placedChart(const std::string& document, int y) {
    const std::size_t start = document.find("<svg ");
    return "<svg x=\"0\" y=\"" + std::to_string(y) + "\" " + document.substr(start + 5);
}

} // namespace tolvane
