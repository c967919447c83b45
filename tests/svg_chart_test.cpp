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
