#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/experiment.hpp"
#include "program/target_series.hpp"
#include "program/value_list.hpp"

namespace tolvane {
namespace {

std::vector<std::int32_t> valuesOf(const std::int32_t* values, std::int32_t count) {
    return {values, values + count};
}

std::vector<std::int32_t> inputsOf(const TargetSeries& s) {
    return valuesOf(s.inputs, s.inputCount);
}
std::vector<std::int32_t> outputsOf(const TargetSeries& s) {
    return valuesOf(s.outputs, s.outputCount);
}

// A series whose both halves already hold values, so that a parse shows what
// it replaces and what it leaves alone.
TargetSeries prefilled() {
    TargetSeries series;
    for (int i = 0; i < TargetSeries::CAPACITY; ++i) {
        series.inputs[i] = 1000 + i;
        series.outputs[i] = 2000 + i;
    }
    series.inputCount = 3;
    series.outputCount = 4;
    return series;
}

TEST(TargetSeries, BuiltInTextsGiveThirteenPairs) {
    TargetSeries series;
    series.parse(INPUT_SERIES_TEXT, TargetSeries::INPUTS);
    series.parse(OUTPUT_SERIES_TEXT, TargetSeries::OUTPUTS);
    EXPECT_EQ(inputsOf(series),
              (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(outputsOf(series),
              (std::vector<std::int32_t>{-1, 2, -3, 4, -5, 6, -7, 8, -9, 10, -11, 12, -13}));
}

std::string countingText(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += std::to_string(i) + ",";
    return text;
}

std::vector<std::int32_t> oneTo(int n) {
    std::vector<std::int32_t> values;
    for (int i = 1; i <= n; ++i)
        values.push_back(i);
    return values;
}

struct ParseCase {
    std::string text;
    std::vector<std::int32_t> values;
};

// Each text goes into either half of a prefilled series: the selected half
// holds exactly the values, the other half keeps its values and count.
TEST(TargetSeries, ParseCases) {
    const ParseCase cases[] = {
        {"5,6", {5}}, // the 6 has no comma behind it
        {"", {}},
        {",,,", {}},
        {"7,,8,", {7, 8}},
        {",4,", {4}},
        {" 12,", {12}},
        {"+3,", {3}},
        {"4x,", {4}},
        {"x,", {0}},
        {"-,", {0}},
        {"\t\n\v\f\r9,", {9}}, // every kind of leading white space
        {"- 5,", {0}},         // no blank between sign and digits
        {"+-3,", {0}},         // one sign only
        {"12 34,", {12}},      // digits stop at the first other character
        {"1.9,", {1}},
        {"-0,", {0}},
        {"007,", {7}},
        {"3,-4,+5, 6,7 ,", {3, -4, 5, 6, 7}},
        {"2147483647,-2147483648,", {INT32_MAX, INT32_MIN}},
        // Beyond 32 bits a value is held at the nearest 32-bit value.
        {"2147483648,-2147483649,", {INT32_MAX, INT32_MIN}},
        {"4294967297,-4294967297,", {INT32_MAX, INT32_MIN}},
        {"99999999999999999999,-99999999999999999999,", {INT32_MAX, INT32_MIN}},
        // A token keeps its first 31 characters.
        {std::string(30, ' ') + "7,", {7}},
        {std::string(31, ' ') + "7,", {0}},
        {std::string(29, '0') + "56,", {56}},
        {std::string(30, '0') + "56,8,", {5, 8}},
        {std::string(31, '9') + ",", {INT32_MAX}},
        // A half holds 50 values; further ones are dropped and must not spill
        // into the other half, which follows the inputs in the record.
        {countingText(50), oneTo(50)},
        {countingText(51), oneTo(50)},
        {countingText(80), oneTo(50)},
    };
    for (const ParseCase& c : cases) {
        for (int selector : {TargetSeries::INPUTS, TargetSeries::OUTPUTS}) {
            SCOPED_TRACE("text '" + c.text + "', selector " + std::to_string(selector));
            TargetSeries series = prefilled();
            const TargetSeries untouched = prefilled();
            series.parse(c.text.c_str(), selector);
            if (selector == TargetSeries::INPUTS) {
                EXPECT_EQ(inputsOf(series), c.values);
                EXPECT_EQ(outputsOf(series), outputsOf(untouched));
            } else {
                EXPECT_EQ(outputsOf(series), c.values);
                EXPECT_EQ(inputsOf(series), inputsOf(untouched));
            }
        }
    }
}

TEST(TargetSeries, ParsingAgainReplacesTheHalf) {
    TargetSeries series;
    series.parse("1,2,3,", TargetSeries::INPUTS);
    series.parse("9,", TargetSeries::INPUTS);
    EXPECT_EQ(inputsOf(series), (std::vector<std::int32_t>{9}));
    series.parse("", TargetSeries::INPUTS);
    EXPECT_EQ(series.inputCount, 0);
}

// The record has no initialisation a parse could rely on: the count of the
// selected half is reset whatever it held.
TEST(TargetSeries, ParseResetsAStaleCount) {
    TargetSeries series;
    series.inputCount = -7;
    series.outputCount = 49;
    series.parse("4,", TargetSeries::INPUTS);
    series.parse("", TargetSeries::OUTPUTS);
    EXPECT_EQ(inputsOf(series), (std::vector<std::int32_t>{4}));
    EXPECT_EQ(series.outputCount, 0);
}

TEST(TargetSeries, OtherSelectorsStoreNothing) {
    for (int selector : {0, 3, -1, INT_MAX}) {
        TargetSeries series = prefilled();
        const TargetSeries untouched = prefilled();
        series.parse("5,6,7,", selector);
        EXPECT_EQ(inputsOf(series), inputsOf(untouched)) << "selector " << selector;
        EXPECT_EQ(outputsOf(series), outputsOf(untouched)) << "selector " << selector;
    }
}

// A series option takes a list as every list option does: a series text is
// kept byte for byte (reports print it), a list with ranges or without the
// last comma becomes the series of its values, and what the series rules
// refuse stays refused with their reason.
TEST(TargetSeries, SeriesFromAListOfValues) {
    struct Case {
        std::string text;
        std::string series; // empty: refused
        std::string said;
    };
    const std::vector<Case> cases{
        {"14..20", "14,15,16,17,18,19,20,", ""},
        {"1,2,3", "1,2,3,", ""},
        {"-2..1,7", "-2,-1,0,1,7,", ""},
        {" 1, +2,", " 1, +2,", ""},
        {"1,2,3,", "1,2,3,", ""},
        {"1..51", "", "more than 50 values"},
        {"0.5,1", "", "the value '0.5' is not a 32-bit integer"},
        {"1..2,2147483648", "", "the value '2147483648' is not a 32-bit integer"},
        {"5..1", "", "the range '5..1' runs backwards"},
        {"1..x", "", "'1..x' is no range of whole numbers"},
        {std::string(32, '0') + ",", "", "longer than 31 characters"},
        {"1,x,", "", "the value 'x' is not a 32-bit integer"},
    };
    for (const Case& c : cases) {
        const Result<std::string> series = seriesFromList(c.text);
        if (c.series.empty()) {
            ASSERT_FALSE(series) << c.text << " gave " << *series;
            EXPECT_NE(series.failure().message.find(c.said), std::string::npos)
                << c.text << ": " << series.failure().message;
        } else {
            ASSERT_TRUE(series) << c.text << ": " << series.failure().message;
            EXPECT_EQ(*series, c.series) << c.text;
        }
    }
}

} // namespace
} // namespace tolvane
