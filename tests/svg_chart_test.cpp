// SVG charts: titles that fit, log axes with a floor for 0, a palette of
// distinct colours, interval bars and bands.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "render/svg_chart.hpp"

namespace {

using tolvane::ChartLayout;
using tolvane::ChartSeries;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SvgChartTest, LongTitlesWrapAtSpacesIntoLinesThatFit) {
    const std::string subtitle =
        "200 seeds of runs/a-rather-long-folder-name/results.jsonl; budgets 1000, 10000, 100000 "
        "attempts per stage; step limit 130; inputs 1,2,3,4,5,6,7,8,9,10,11,12,13, outputs "
        "-1,2,-3,4,-5,6,-7,8,-9,10,-11,12,-13,";
    const std::vector<std::string> lines = tolvane::wrapText(subtitle, 400.0, 13.0);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(static_cast<double>(line.size()) * 0.6 * 13.0, 400.0) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, subtitle); // nothing cut off
    // A word longer than a line is cut, not lost.
    const std::vector<std::string> cut = tolvane::wrapText(std::string(100, 'x'), 100.0, 10.0);
    EXPECT_EQ(cut.size(), 7u);
    EXPECT_EQ(tolvane::wrapText("", 100.0, 10.0).size(), 0u);

    ChartLayout layout;
    layout.title = "A title";
    layout.subtitle = subtitle;
    layout.width = 480;
    ChartSeries line;
    line.name = "a";
    line.points = {{1, 1}, {2, 2}};
    const std::string svg = tolvane::renderLineChart(layout, {line});
    // Every line of the wrapped subtitle is a text of its own.
    for (const std::string& part : tolvane::wrapText(subtitle, 440.0, 13.0))
        EXPECT_NE(svg.find(">" + part + "</text>"), std::string::npos) << part;
}

// Text in markup: escaped, never malformed; wrapped between characters.
TEST(SvgChartTest, TextIsEscapedToWellFormedUtf8AndWrappedByCharacters) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"tab\tline\nesc\x1b del\x7f", "tab line esc  del "},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Latin-1 bytes read as Latin-1; the C1 range has no character there.
        {"Simulaci\xF3n", "Simulaci&#243;n"},
        {"\x85", replacement},
        {"\xE0\x80\xBC", "&#224;" + replacement + "&#188;"},
        {"\xED\xA0\x80", "&#237;&#160;" + replacement},
        {"\xF5\xFF", "&#245;&#255;"},
        // Well-formed, but no character of markup.
        {"\xC2\x85", replacement},
        {"\xEF\xBF\xBE", replacement},
        {"\xEF\xB7\x90", replacement},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tolvane::xmlText(c.text), c.escaped) << c.escaped;

    std::string word;
    for (int i = 0; i < 30; ++i)
        word += "\xE2\x82\xAC"; // 30 characters of 3 bytes
    const std::vector<std::string> lines = tolvane::wrapText("ab " + word, 100.0, 10.0);
    // Lines of 16 characters at most: "ab", then the word cut into 16 and 14.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "ab");
    EXPECT_EQ(lines[1], word.substr(0, 16 * 3));
    EXPECT_EQ(lines[2], word.substr(16 * 3));
    const std::vector<std::string> mixed =
        tolvane::wrapText("\xC3\xA9t\xC3\xA9 caf\xC3\xA9 " + word.substr(0, 9 * 3), 100.0, 10.0);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0], "\xC3\xA9t\xC3\xA9 caf\xC3\xA9"); // 8 characters, though 11 bytes
    EXPECT_EQ(mixed[1], word.substr(0, 9 * 3));
}

TEST(SvgChartTest, ALogScoreAxisPutsZeroOnAMarkedFloor) {
    ChartLayout layout;
    layout.logX = true;
    layout.logY = true;
    ChartSeries line;
    line.name = "N = 5";
    line.points = {{1, 91}, {40, 12.5}, {900, 0}};
    line.step = true;
    line.stepEnd = 1000;
    const std::string svg = tolvane::renderLineChart(layout, {line});
    // Decades from 10 (below 12.5) to 100, with 20 and 50 between (few
    // decades), and the floor a decade below them, labelled 0.
    for (const char* label : {"0", "10", "20", "50", "100"})
        EXPECT_NE(svg.find(std::string("text-anchor=\"end\">") + label + "</text>"),
                  std::string::npos)
            << label;
    EXPECT_EQ(svg.find("text-anchor=\"end\">1</text>"), std::string::npos);
    EXPECT_NE(svg.find("stroke-dasharray=\"2 4\""), std::string::npos);
    EXPECT_NE(svg.find("text-anchor=\"middle\">1000</text>"), std::string::npos);
    // Without a zero there is no floor.
    line.points.back().second = 3;
    EXPECT_EQ(tolvane::renderLineChart(layout, {line}).find("stroke-dasharray=\"2 4\""),
              std::string::npos);
}

TEST(SvgChartTest, SeriesGetDistinctColoursThenDashesBarsAndBands) {
    std::set<std::pair<std::string, std::string>> styles;
    std::set<std::string> colours;
    for (std::size_t i = 0; i < 24; ++i) {
        styles.emplace(tolvane::seriesColour(i), tolvane::seriesDash(i));
        colours.insert(tolvane::seriesColour(i));
    }
    EXPECT_EQ(colours.size(), 8u); // Okabe and Ito's eight
    EXPECT_EQ(styles.size(), 24u); // then each again with a dash of its own
    EXPECT_EQ(std::string(tolvane::seriesDash(0)), "");
    EXPECT_NE(std::string(tolvane::seriesDash(8)), "");

    ChartSeries points;
    points.name = "rate";
    points.points = {{5, 10}, {10, 20}};
    points.markers = true;
    points.bars = {{5, 15}, {12, 30}};
    points.band = {{8, 12}, {18, 22}};
    const std::string svg = tolvane::renderLineChart(ChartLayout{}, {points});
    EXPECT_EQ(count(svg, "<circle "), 3u); // the two points and the legend's
    EXPECT_EQ(count(svg, "<path "), 2u);
    EXPECT_EQ(count(svg, "<polygon "), 1u);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
}

} // namespace

namespace {

// Ordered sizes: colours that darken no more as the size grows (lighter
// from the first to the last, as viridis orders them), all distinct, each
// readable on white (3:1); the categorical palette's yellow is not.
TEST(SvgChartTest, OrderedColoursLightenInOrderAndStayReadableOnWhite) {
    EXPECT_LT(tolvane::contrastOnWhite("#F0E442"), 1.5);
    EXPECT_NEAR(tolvane::contrastOnWhite("#000000"), 21.0, 1e-9);
    for (const std::size_t count : {2u, 5u, 12u}) {
        std::set<std::string> seen;
        double previous = 22.0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string colour = tolvane::orderedColour(i, count);
            const double contrast = tolvane::contrastOnWhite(colour);
            EXPECT_GE(contrast, 3.0) << colour;
            EXPECT_LT(contrast, previous) << count << " colours, " << i << ": " << colour;
            previous = contrast;
            seen.insert(colour);
        }
        EXPECT_EQ(seen.size(), count);
    }
    EXPECT_EQ(tolvane::orderedColour(0, 12), "#440154");
}

// Small multiples: a grid of panels, each a placed chart of its own size, the
// legend once above them; the text size scales the panels' text too.
TEST(SvgChartTest, PanelsFillAGridBelowOneTitleAndLegend) {
    tolvane::PanelsLayout layout;
    layout.title = "Panels";
    layout.columns = 3;
    layout.width = 900;
    layout.fontSize = 26;
    layout.legend = {{"first", "#0072B2", "", false}, {"second", "#D55E00", "8 4", false}};
    std::vector<tolvane::ChartPanel> panels(5);
    for (std::size_t k = 0; k < panels.size(); ++k) {
        panels[k].layout.title = "panel " + std::to_string(k);
        ChartSeries line;
        line.name = "line";
        line.points = {{1, 1}, {2, static_cast<double>(k)}};
        panels[k].series.push_back(line);
    }
    const std::string svg = tolvane::renderPanels(layout, panels);
    EXPECT_EQ(count(svg, "<svg "), 6u);
    for (const char* place : {"<svg x=\"0\" y=\"", "<svg x=\"300\" y=\"", "<svg x=\"600\" y=\""})
        EXPECT_EQ(count(svg, place), place[8] == '6' ? 1u : 2u) << place;
    EXPECT_EQ(count(svg, "width=\"300\""), 5u);
    EXPECT_EQ(count(svg, ">first</text>"), 1u);
    EXPECT_EQ(count(svg, "stroke-dasharray=\"8 4\""), 1u);
    EXPECT_EQ(count(svg, ">panel 4</text>"), 1u);
    EXPECT_EQ(count(svg, "font-size=\"26\""), 6u);
    // Two rows of 520 (260 at 13 pixels, doubled) below the head.
    const std::size_t height = svg.find("height=\"") + 8;
    const int total = std::stoi(svg.substr(height));
    const std::size_t second = svg.find("<svg x=\"0\" y=\"", svg.find("<svg x=\"0\" y=\"") + 1);
    const int rowTwo = std::stoi(svg.substr(second + 14));
    EXPECT_EQ(total - rowTwo, 520);
}

} // namespace
