/*
 * Draws charts as SVG text: one function makes a whole document of one chart, another sets several
 * such charts in a grid under a shared heading and legend. Within a chart the order is fixed:
 * legend and wrapped titles settle the margins, the data or the layout settle the axes, and from
 * then on the two axes turn values into pixels. SVG paints in document order, so the order in
 * which pieces are appended decides what covers what. The plot's margins grow with the font size.
 */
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
// The empty first entry stands for a solid line: dashAttribute writes no attribute for it.
constexpr const char* DASHES[] = {"", "8 4", "2 3", "8 3 2 3"};

constexpr double TITLE_SIZE = 16.0;
// Spacings are given for text of this size; a layout's font size divided by it is the scale they
// are multiplied by.
constexpr double TEXT_SIZE = 13.0;

std::string number(double value) {
    // Two decimals are finer than a pixel needs and keep the document short. A negative length, by
    // which snprintf reports an error, gives an empty text.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.2f", value);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// A tick label: whole numbers without a fraction, others with up to six
// digits; powers of ten from 10^4 on as 1e4.
std::string tickLabel(double value) {
    char text[32];
    // The logarithm of 0 is minus infinity, so 0 is kept out of the test for powers of ten below
    // and printed plainly. The tolerance takes in powers that rounding has moved a little. 1000
    // stays "1000" and 0.001 stays "0.001", while 10000 becomes "1e4" and 0.0001 becomes "1e-4".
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
    // The range must be above 0 for the logarithm; the callers widen a flat range first. A range
    // of 10 gives raw 1.67 and power 1, so the step is 2; a range of 40 gives raw 6.67, which is
    // above 5, so the step is the next power, 10.
    const double raw = range / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    return 10.0 * power;
}

// The bytes of the character at `text[at]`: a well-formed UTF-8 sequence,
// else one byte.
std::size_t characterLength(std::string_view text, std::size_t at) {
    // A length of 0 from utf8CharAt marks a byte that starts no character. It counts as 1, or the
    // loops that step by this length would never end.
    return std::max<std::size_t>(1, utf8CharAt(text, at).length);
}

// A wide estimate of one character's width in sans-serif text, so that
// wrapped text fits in any common font.
double characterWidth(double fontSize) {
    return 0.6 * fontSize;
}

// A size as an attribute: whole numbers without a fraction.
std::string sizeText(double value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%g", value);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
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

    // Maps a value to a pixel by its share of the way from low to high, taken between logarithms
    // on a log axis: with ends 1 and 100, the value 10 lies halfway. `low` and `high` must differ,
    // and on a log axis both must be above 0. `from` may be larger than `to`, as it is on the y
    // axis.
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
    // Also true when no positive value was seen and `least` is still infinite: the axis then runs
    // from 1 to 10. Otherwise the ends go out to whole powers of ten, so values from 3 to 250 get
    // an axis from 1 to 1000.
    if (!(least <= most)) least = most = 1.0;
    axis.low = std::pow(10.0, std::floor(std::log10(least)));
    axis.high = std::pow(10.0, std::ceil(std::log10(most)));
    if (axis.high <= axis.low) axis.high = axis.low * 10.0;
    // The floor becomes the axis' low end, so that zeros have a place of their own, a whole decade
    // below the real powers of ten.
    if (zeros) {
        axis.floor = axis.low / 10.0;
        axis.low = axis.floor;
    }
    return axis;
}

// The ticks of an axis: (value, label).
std::vector<std::pair<double, std::string>> ticksOf(const Axis& axis, const std::string& floorLabel,
                                                    bool fineTicks = true) {
    std::vector<std::pair<double, std::string>> ticks;
    if (axis.log) {
        // Rounded, as the quotient of two powers of ten may miss a whole number of decades
        // slightly. Beyond ten decades only every second one is labelled, to leave the labels
        // room.
        const int decades = static_cast<int>(std::lround(std::log10(axis.high / axis.low)));
        const int every = decades > 10 ? 2 : 1;
        // Few decades also get 2 and 5 times each power of ten.
        const bool fine = fineTicks && decades - (axis.floor > 0.0 ? 1 : 0) <= 3;
        for (int k = 0; k <= decades; ++k) {
            const double v = axis.low * std::pow(10.0, k);
            // With a floor, tick 0 is the floor and carries its own label, and the count of every
            // second decade starts one later, at the lowest real power of ten. The top end is
            // labelled whatever its turn.
            if (axis.floor > 0.0 && k == 0)
                ticks.emplace_back(v, floorLabel);
            else if ((k - (axis.floor > 0.0 ? 1 : 0)) % every == 0 || k == decades)
                ticks.emplace_back(v, tickLabel(v));
            // No fine ticks above the last decade, where they would lie beyond the axis, and none
            // between the floor and the first real decade, where no values are drawn.
            if (fine && k < decades && !(axis.floor > 0.0 && k == 0))
                for (const double factor : {2.0, 5.0})
                    ticks.emplace_back(v * factor, tickLabel(v * factor));
        }
        return ticks;
    }
    const double step = niceStep(axis.high - axis.low);
    // The first multiple of the step at or above the low end. An axis from 1 to 9 has step 2, so
    // first is 2 and the ticks are 2, 4, 6 and 8. The small tolerances here and in the count keep
    // a tick that rounding puts just past an end.
    const double first = std::ceil(axis.low / step - 1e-9) * step;
    const int count = static_cast<int>(std::floor((axis.high + step * 1e-6 - first) / step)) + 1;
    for (int i = 0; i < count; ++i) {
        // Each tick is worked out from the first, so that rounding errors do not add up. One that
        // should be 0 but comes out as a tiny remainder is set to 0, or its label would show that
        // remainder.
        const double v = first + i * step;
        ticks.emplace_back(std::fabs(v) < step * 1e-9 ? 0.0 : v,
                           tickLabel(std::fabs(v) < step * 1e-9 ? 0.0 : v));
    }
    return ticks;
}

} // namespace

const char* seriesColour(std::size_t index) {
    // Colours repeat after eight series, and seriesDash moves on one pattern each time they do:
    // series 9 has the colour of series 1 but the dash "8 4". Colour and dash together repeat
    // after 32 series.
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
        // One pass over the input, so the '&' of an entity just written is not escaped again. Both
        // branches move `at` on by at least one byte.
        const Utf8Char character = utf8CharAt(text, at);
        if (character.length == 0) {
            // A byte that starts no character: Latin-1, where that is a
            // printable character.
            const auto byte = static_cast<unsigned char>(text[at]);
            // Latin-1 codes are the same as Unicode's, so the byte 0xE9 becomes "&#233;". The
            // bytes 0x80 to 0x9F are control characters there and get the replacement character.
            if (byte >= 0xA0)
                escaped += "&#" + std::to_string(byte) + ";";
            else
                escaped += REPLACEMENT;
            ++at;
            continue;
        }
        const char32_t code = character.code;
        // The double quote is escaped too, so that the result can also stand inside a
        // double-quoted attribute.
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
    // The most characters a line takes, at least 8 however narrow the space. A width of 100 at
    // font size 16 gives 100 / 9.6, so 10: "alpha beta gamma" becomes "alpha beta" and "gamma".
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
    // Takes one word a turn and either joins it to the open line or starts a new one with it. An
    // empty text gives no lines at all, so a missing title takes no room.
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        std::size_t wordLength = characters(word);
        start = end + 1;
        // A word longer than a line is cut.
        while (wordLength > most) {
            // The open line goes out before the pieces of the long word, or the text would change
            // its order.
            if (!line.empty()) lines.push_back(std::move(line));
            line.clear();
            lineLength = 0;
            std::size_t cut = 0;
            // Counts `most` characters but adds up their bytes, so the cut never splits a UTF-8
            // sequence. The word has more than `most` characters here, so the cut stays within it.
            for (std::size_t k = 0; k < most; ++k)
                cut += characterLength(word, cut);
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
            wordLength -= most;
        }
        // The 1 is the space that would join the word to the line. What is left of a cut word
        // comes through here as well: with 10 to a line, a word of 25 gives two full lines, and
        // its last 5 characters can share a line with the next word.
        if (!line.empty() && lineLength + 1 + wordLength > most) {
            lines.push_back(std::move(line));
            // A moved-from string has no promised content, so it is cleared before it is used
            // again.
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
    // A legend given by the layout replaces the one made from the series. In the latter, default
    // colours go by the index in `series`, not in the legend, so a series left out of the legend
    // does not shift the others' colours. The default dash is for series with neither a colour nor
    // a dash of their own.
    if (legend.empty())
        for (std::size_t i = 0; i < series.size(); ++i)
            if (series[i].inLegend)
                legend.push_back(LegendEntry{
                    series[i].name, series[i].colour.empty() ? seriesColour(i) : series[i].colour,
                    series[i].colour.empty() && series[i].dash.empty() ? seriesDash(i)
                                                                       : series[i].dash,
                    series[i].markers});
    if (!layout.legendShown) legend.clear();
    // Margins and spacings grow with the text.
    const double scale = layout.fontSize / TEXT_SIZE;
    const double textSize = layout.fontSize;
    const double titleSize = TITLE_SIZE * scale;
    // Measured in bytes, so a name with characters beyond ASCII gets more room than its characters
    // ask for.
    std::size_t longest = 0;
    for (const LegendEntry& entry : legend)
        longest = std::max(longest, entry.name.size());
    // 72 is the 56 at which a name starts, after its line sample, and 16 of space behind it. At
    // font size 13 a longest name of 10 takes 72 + 7.8 * 10 = 150 pixels. The cap keeps a long
    // name from taking the plot's width.
    const double legendWidth =
        layout.legendShown
            ? std::min(320.0 * scale,
                       72.0 * scale + characterWidth(textSize) * static_cast<double>(longest))
            : 24.0 * scale;

    const std::vector<std::string> titleLines =
        wrapText(layout.title, layout.width - 40.0, titleSize);
    const std::vector<std::string> subtitleLines =
        wrapText(layout.subtitle, layout.width - 40.0, textSize);
    const double left = 90 * scale;
    // Must agree with how lineY advances when the titles are drawn. With one title and one
    // subtitle at scale 1, the subtitle's baseline is at 28 + 20 + 2 = 50 and the plot starts at
    // 28 + 20 + 17 + 8 = 73.
    const double top = 28.0 * scale + 20.0 * scale * static_cast<double>(titleLines.size()) +
                       17.0 * scale * static_cast<double>(subtitleLines.size()) + 8.0 * scale;
    const double right = layout.width - legendWidth;
    const double bottom = layout.height - 70.0 * scale;

    // The ranges.
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
    double yMin = xMin, yMax = -xMin, yLeastPositive = xMin;
    bool yZeros = false;
    // Points, bars and bands all pass through here, so that the y axis has room for the spread and
    // not just the lines. A log axis needs the least positive value and whether any value is not
    // positive.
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
        // A step series holds its last value up to stepEnd, and the x axis has to reach that far.
        if (s.step && !s.points.empty()) xMax = std::max(xMax, s.stepEnd);
    }
    if (!(xMin <= xMax)) xMin = xMax = 1.0; // no points at all
    if (!(yMin <= yMax)) yMin = yMax = 0.0;

    Axis xAxis;
    // A fixed range on a log axis is taken only when its low end is above 0, as its logarithm is
    // needed; otherwise the range comes from the data.
    if (layout.logX && layout.xHigh > layout.xLow && layout.xLow > 0.0) {
        xAxis.log = true;
        xAxis.low = layout.xLow;
        xAxis.high = layout.xHigh;
    } else if (layout.logX) {
        // The lower bound keeps the logarithms in logAxis finite.
        xAxis = logAxis(std::max(xMin, 1e-300), std::max(xMax, 1e-300), false);
    } else if (layout.xHigh > layout.xLow) {
        xAxis.low = layout.xLow;
        xAxis.high = layout.xHigh;
    } else {
        xAxis.low = xMin;
        // A single x value would make both ends equal, and Axis::at divides by their difference.
        xAxis.high = xMax > xMin ? xMax : xMin + 1.0;
    }
    xAxis.from = left;
    xAxis.to = right;
    Axis yAxis;
    if (layout.logY) {
        // A log y axis takes its range from the data and passes over yLow and yHigh. When no value
        // is positive, 1 stands in for the largest.
        yAxis = logAxis(yLeastPositive, yMax > 0.0 ? yMax : 1.0, yZeros);
    } else if (layout.yHigh > layout.yLow) {
        yAxis.low = layout.yLow;
        yAxis.high = layout.yHigh;
    } else {
        // A flat series is given room on both sides: if all values are 5, the range becomes 4 to
        // 6. This also keeps the range given to niceStep above 0.
        if (yMax - yMin < 1e-9) {
            yMin -= 1.0;
            yMax += 1.0;
        }
        const double step = niceStep(yMax - yMin);
        // Both ends go out to whole steps, so that the frame ends on a tick: values from 3 to 47
        // have step 10 and give an axis from 0 to 50.
        yAxis.low = std::floor(yMin / step) * step;
        yAxis.high = std::ceil(yMax / step) * step;
    }
    // From bottom to top, as SVG's y grows downwards: larger values get smaller pixel coordinates.
    yAxis.from = bottom;
    yAxis.to = top;
    const auto px = [&](double x) { return xAxis.at(x); };
    const auto py = [&](double y) { return yAxis.at(y); };

    std::string svg;
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(layout.width) +
           "\" height=\"" + std::to_string(layout.height) + "\" viewBox=\"0 0 " +
           std::to_string(layout.width) + " " + std::to_string(layout.height) +
           "\" font-family=\"sans-serif\" font-size=\"" + sizeText(textSize) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    double lineY = 28.0 * scale;
    for (const std::string& line : titleLines) {
        svg += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
               "\" text-anchor=\"middle\" font-size=\"" + sizeText(titleSize) +
               "\" font-weight=\"bold\">" + xmlText(line) + "</text>\n";
        lineY += 20.0 * scale;
    }
    lineY += 2.0 * scale;
    for (const std::string& line : subtitleLines) {
        svg += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
               "\" text-anchor=\"middle\">" + xmlText(line) + "</text>\n";
        lineY += 17.0 * scale;
    }

    // Grid and ticks.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    // The tick labels wait here until the grid's group is closed; inside it they would inherit its
    // grey stroke. Added after the frame, they are also painted over it.
    std::string labels;
    for (const auto& [x, label] : ticksOf(xAxis, layout.floorLabel, layout.fineTicks)) {
        svg += "<line x1=\"" + number(px(x)) + "\" y1=\"" + number(top) + "\" x2=\"" +
               number(px(x)) + "\" y2=\"" + number(bottom) + "\"/>\n";
        labels += "<text x=\"" + number(px(x)) + "\" y=\"" + number(bottom + 18 * scale) +
                  "\" text-anchor=\"middle\">" + xmlText(label) + "</text>\n";
    }
    for (const auto& [y, label] : ticksOf(yAxis, layout.floorLabel, layout.fineTicks)) {
        svg += "<line x1=\"" + number(left) + "\" y1=\"" + number(py(y)) + "\" x2=\"" +
               number(right) + "\" y2=\"" + number(py(y)) + "\"/>\n";
        labels += "<text x=\"" + number(left - 8 * scale) + "\" y=\"" + number(py(y) + 4 * scale) +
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
    // Marks come before the series, so the data is painted over them. The label ends 4 pixels,
    // times the scale, to the left of its line.
    for (const ChartMark& mark : layout.marks) {
        // A mark, such as the budget, with its label inside the plot's top.
        svg += "<line x1=\"" + number(px(mark.x)) + "\" y1=\"" + number(top) + "\" x2=\"" +
               number(px(mark.x)) + "\" y2=\"" + number(bottom) +
               "\" stroke=\"#333333\" stroke-width=\"1.5\" stroke-dasharray=\"6 3\"/>\n";
        svg += "<text x=\"" + number(px(mark.x) - 4 * scale) + "\" y=\"" +
               number(top + 14 * scale) + "\" text-anchor=\"end\">" + xmlText(mark.label) +
               "</text>\n";
    }
    svg += "<text x=\"" + number((left + right) / 2) + "\" y=\"" + number(bottom + 45 * scale) +
           "\" text-anchor=\"middle\">" + xmlText(layout.xLabel) + "</text>\n";
    svg += "<text transform=\"translate(" + number(left - 62 * scale) + " " +
           number((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           xmlText(layout.yLabel) + "</text>\n";

    // These two must choose the same defaults as the legend made above, or an entry would not look
    // like its line.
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
        // band[k] is the low and high value at points[k], so a band of another length than the
        // points cannot be placed and is left out.
        if (s.band.size() != s.points.size() || s.band.empty()) continue;
        std::string points;
        for (std::size_t k = 0; k < s.points.size(); ++k)
            points += number(px(s.points[k].first)) + "," + number(py(s.band[k].second)) + " ";
        // The outline runs along the high values and back along the low ones. Points at x 1 and 2
        // with bands (0, 3) and (1, 4) give the corners (1, 3), (2, 4), (2, 1) and (1, 0). The
        // index is unsigned, hence the test before the decrement.
        for (std::size_t k = s.points.size(); k-- > 0;)
            points += number(px(s.points[k].first)) + "," + number(py(s.band[k].first)) + " ";
        svg += "<polygon fill=\"" + colourOf(i) +
               "\" fill-opacity=\"0.15\" stroke=\"none\" points=\"" + points + "\"/>\n";
    }
    for (std::size_t i = 0; i < series.size(); ++i) {
        const ChartSeries& s = series[i];
        if (s.points.empty()) continue;
        const std::string colour = colourOf(i);
        // A group's title is what browsers show as a tooltip, here over any part of the series.
        svg += "<g><title>" + xmlText(s.name) + "</title>\n";
        if (s.line) {
            std::string points;
            for (std::size_t k = 0; k < s.points.size(); ++k) {
                const auto [x, y] = s.points[k];
                // A step keeps the previous y up to the new x and only then changes: the points
                // (1, 5) and (3, 2) are drawn through (1, 5), (3, 5) and (3, 2).
                if (s.step && k > 0)
                    points += number(px(x)) + "," + number(py(s.points[k - 1].second)) + " ";
                points += number(px(x)) + "," + number(py(y)) + " ";
            }
            // Carries the last value on to stepEnd: with stepEnd 10, the points (1, 5) and (3, 2)
            // end in a flat stretch to (10, 2).
            if (s.step && s.stepEnd > s.points.back().first)
                points += number(px(s.stepEnd)) + "," + number(py(s.points.back().second));
            svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                   number(s.width) + "\"";
            if (s.opacity < 1.0) svg += " stroke-opacity=\"" + number(s.opacity) + "\"";
            svg += dashAttribute(dashOf(i)) + " points=\"" + points + "\"/>\n";
        }
        // Bars pair with points by index and are drawn only when there is one for each point.
        if (s.bars.size() == s.points.size())
            for (std::size_t k = 0; k < s.points.size(); ++k) {
                const double x = px(s.points[k].first);
                const double low = py(s.bars[k].first), high = py(s.bars[k].second);
                // One path for the upright and its two caps, each reaching 4 pixels to either
                // side.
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
        // Entries are 20 pixels apart at scale 1, counted from the plot's top. Their line samples
        // start 16 to the right of the plot, in the margin that legendWidth kept free.
        const double y = top + 10 * scale + 20.0 * scale * static_cast<double>(i);
        svg += "<line x1=\"" + number(right + 16 * scale) + "\" y1=\"" + number(y) + "\" x2=\"" +
               number(right + 48 * scale) + "\" y2=\"" + number(y) + "\" stroke=\"" + entry.colour +
               "\" stroke-width=\"2\"" + dashAttribute(entry.dash) + "/>\n";
        if (entry.markers)
            svg += "<circle cx=\"" + number(right + 32 * scale) + "\" cy=\"" + number(y) +
                   "\" r=\"3.5\" fill=\"" + entry.colour + "\"/>\n";
        svg += "<text x=\"" + number(right + 56 * scale) + "\" y=\"" + number(y + 4 * scale) +
               "\">" + xmlText(entry.name) + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

std::string placedChart(const std::string& document, int y, int x) {
    // `document` must hold an opening "<svg " tag, as renderLineChart writes it. What stands
    // before it, the XML declaration, is dropped, because a declaration may only open a document.
    // The 5 skips "<svg ", and the position is put in front of the tag's other attributes. Note
    // that y comes before x in the parameters.
    const std::size_t start = document.find("<svg ");
    return "<svg x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" " +
           document.substr(start + 5);
}

void applyStyle(ChartLayout& layout, const ChartStyle& style) {
    // A width or height of 0 or less leaves the layout's own; the font size is taken over in every
    // case.
    if (style.width > 0) layout.width = style.width;
    if (style.height > 0) layout.height = style.height;
    layout.fontSize = style.fontSize;
}

namespace {

// Viridis at eleven even steps from 0 to 1.
constexpr unsigned VIRIDIS[] = {0x440154, 0x482475, 0x414487, 0x355f8d, 0x2a788e, 0x21918c,
                                0x22a884, 0x44bf70, 0x7ad151, 0xbddf26, 0xfde725};
// The palette is used up to here: beyond, its greens and yellows fall below
// a contrast of 3:1 on white.
constexpr double VIRIDIS_END = 0.58;

double linearChannel(unsigned value) {
    // The sRGB transfer curve undone: a channel of 0 to 255 becomes linear light from 0 to 1,
    // which the luminance below needs.
    const double c = static_cast<double>(value) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

std::string orderedColour(std::size_t index, std::size_t count) {
    // Spreads `count` colours evenly over the used part of the palette, for an index below
    // `count`. Index 1 of 3 gives t = 0.29 and at = 2.9, so nine tenths of the way from 0x414487
    // to 0x355f8d, which is "#365c8c". A single colour is the palette's first, and the test spares
    // it a division by 0.
    const double t =
        count <= 1 ? 0.0
                   : VIRIDIS_END * static_cast<double>(index) / static_cast<double>(count - 1);
    const double at = t * static_cast<double>(std::size(VIRIDIS) - 1);
    // Held to the last but one entry, so that the entry at below + 1 exists even at the palette's
    // very end.
    const auto below = std::min(static_cast<std::size_t>(at), std::size(VIRIDIS) - 2);
    const double part = at - static_cast<double>(below);
    std::string colour = "#";
    // The red, green and blue channels are mixed one by one; mixing the packed numbers would carry
    // from one channel into the next.
    for (const int shift : {16, 8, 0}) {
        const double from = static_cast<double>((VIRIDIS[below] >> shift) & 0xFFu);
        const double to = static_cast<double>((VIRIDIS[below + 1] >> shift) & 0xFFu);
        char hex[3];
        (void)std::snprintf(hex, sizeof hex, "%02x",
                            static_cast<unsigned>(std::lround(from + part * (to - from))));
        colour += hex;
    }
    return colour;
}

double contrastOnWhite(const std::string& colour) {
    // Expects "#rrggbb": the first character is skipped and the rest read as hexadecimal, where
    // stoul throws if there are no digits.
    const unsigned value = static_cast<unsigned>(std::stoul(colour.substr(1), nullptr, 16));
    const double luminance = 0.2126 * linearChannel((value >> 16) & 0xFFu) +
                             0.7152 * linearChannel((value >> 8) & 0xFFu) +
                             0.0722 * linearChannel(value & 0xFFu);
    // White has luminance 1, hence 1 + 0.05 on top. Black gives 1.05 / 0.05 = 21, the highest
    // contrast, and white itself gives 1.
    return 1.05 / (luminance + 0.05);
}

std::string renderPanels(const PanelsLayout& layout, std::vector<ChartPanel> panels) {
    const double scale = layout.fontSize / TEXT_SIZE;
    const std::vector<std::string> titleLines =
        wrapText(layout.title, layout.width - 40.0, TITLE_SIZE * scale);
    const std::vector<std::string> subtitleLines =
        wrapText(layout.subtitle, layout.width - 40.0, layout.fontSize);
    // Kept apart from the document, whose opening tag needs the total height, which in turn
    // depends on where this heading ends.
    std::string head;
    double lineY = 28.0 * scale;
    for (const std::string& line : titleLines) {
        head += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
                "\" text-anchor=\"middle\" font-size=\"" + sizeText(TITLE_SIZE * scale) +
                "\" font-weight=\"bold\">" + xmlText(line) + "</text>\n";
        lineY += 20.0 * scale;
    }
    lineY += 2.0 * scale;
    for (const std::string& line : subtitleLines) {
        head += "<text x=\"" + number(layout.width / 2.0) + "\" y=\"" + number(lineY) +
                "\" text-anchor=\"middle\">" + xmlText(line) + "</text>\n";
        lineY += 17.0 * scale;
    }
    // The legend in rows across the width, each entry as wide as the longest.
    std::size_t longest = 0;
    for (const LegendEntry& entry : layout.legend)
        longest = std::max(longest, entry.name.size());
    const double entryWidth =
        64.0 * scale + characterWidth(layout.fontSize) * static_cast<double>(longest);
    // At least one entry a row, which also keeps the divisions by perRow valid. At width 1000 and
    // font size 13, a longest name of 10 makes entries 64 + 78 = 142 wide, so 960 / 142 gives 6 to
    // a row.
    const auto perRow =
        static_cast<std::size_t>(std::max(1.0, std::floor((layout.width - 40.0) / entryWidth)));
    for (std::size_t i = 0; i < layout.legend.size(); ++i) {
        const LegendEntry& entry = layout.legend[i];
        // Each row moves down before its first entry, so a layout without a legend adds no height
        // here.
        if (i % perRow == 0) lineY += 20.0 * scale;
        const double x = 20.0 + entryWidth * static_cast<double>(i % perRow);
        const double y = lineY - 4.0 * scale;
        head += "<line x1=\"" + number(x) + "\" y1=\"" + number(y) + "\" x2=\"" +
                number(x + 32 * scale) + "\" y2=\"" + number(y) + "\" stroke=\"" + entry.colour +
                "\" stroke-width=\"2\"" + dashAttribute(entry.dash) + "/>\n";
        head += "<text x=\"" + number(x + 40 * scale) + "\" y=\"" + number(lineY) + "\">" +
                xmlText(entry.name) + "</text>\n";
    }
    const int headHeight = static_cast<int>(std::ceil(lineY + 6.0 * scale));

    // No more columns than panels, so that a few panels fill the width, and at least one, so that
    // an empty list does not lead to a division by 0. Rows are rounded up: 5 panels in 2 columns
    // need 3.
    const int columns = std::max(1, std::min(layout.columns, static_cast<int>(panels.size())));
    const int rows = std::max(1, (static_cast<int>(panels.size()) + columns - 1) / columns);
    const int panelWidth = layout.width / columns;
    const int height = layout.height > 0
                           ? layout.height
                           : headHeight + rows * static_cast<int>(std::lround(260.0 * scale));
    // A fixed height is shared among the rows after the heading has taken its part, and a panel
    // keeps at least one pixel when the heading leaves none.
    const int panelHeight = std::max(1, (height - headHeight) / rows);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(layout.width) +
           "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(layout.width) + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"" + sizeText(layout.fontSize) + "\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + head;
    for (std::size_t k = 0; k < panels.size(); ++k) {
        // The panels were passed by value, so their layouts can be overwritten here: the grid
        // decides size, font and legend, whatever a panel asked for. The only legend is the one in
        // `layout`, and it is not put together from the panels' series, so the caller has to match
        // its colours and dashes to theirs.
        ChartLayout& panel = panels[k].layout;
        panel.width = panelWidth;
        panel.height = panelHeight;
        panel.fontSize = layout.fontSize;
        panel.legendShown = false;
        // Panels fill the grid row by row: in 2 columns, panel 3 lands in column 1 of row 1,
        // counting from 0.
        const int column = static_cast<int>(k) % columns;
        const int row = static_cast<int>(k) / columns;
        svg += placedChart(renderLineChart(panel, panels[k].series), headHeight + row * panelHeight,
                           column * panelWidth);
    }
    svg += "</svg>\n";
    return svg;
}

} // namespace tolvane
