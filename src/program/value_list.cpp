/*
 * Turns lists typed as text into numbers, and converts between such lists and the comma-terminated
 * series text that TargetSeries reads. parseValueList splits a text into numbers and ranges and
 * stops at the first fault, returning a Failure instead of a partial list. seriesFromList tries
 * the stricter series form first and falls back on parseValueList, writing its values out again as
 * a series. seriesValues goes the other way, from two series texts to paired numbers.
 */
#include "program/value_list.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "program/target_series.hpp"

namespace tolvane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: an optional "-", digits, and an optional "." with digits.
bool isNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && text[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    // A digit must come before the point, so ".5" and a lone "-" are refused, as "7." is below.
    if (at == digits) return false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        if (at == fraction) return false;
    }
    // Anything left over refuses the text, so "1e5", "+3" and " 7" are no numbers, and strtod
    // never sees an exponent, "inf" or "nan".
    return at == text.size();
}

bool wholeNumber(std::string_view text, std::int64_t& value) {
    // Twelve characters keep a value below 10^12 in size, so the difference of two range ends
    // can't overflow 64 bits.
    if (text.empty() || text.size() > 12) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
           (isDigit(text[0]) || (text[0] == '-' && text.size() > 1 && isDigit(text[1])));
}

// "'TEXT'", built by appending (g++ 12 misreads "'" + std::string(...)).
std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result.append(text);
    result += '\'';
    return result;
}

} // namespace

Result<std::vector<double>> parseValueList(const std::string& text) {
    std::vector<double> values;
    std::string_view rest = text;
    // One closing comma is optional: "1,2," reads like "1,2". A second one leaves an empty item,
    // which isNumber refuses.
    if (!rest.empty() && rest.back() == ',') rest.remove_suffix(1);
    if (rest.empty()) {
        return Failure::usage("an empty list");
    }
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t dots = item.find("..");
        if (dots != std::string_view::npos) {
            std::int64_t first = 0;
            std::int64_t last = 0;
            if (!wholeNumber(item.substr(0, dots), first) ||
                !wholeNumber(item.substr(dots + 2), last)) {
                return Failure::usage(quoted(item) +
                                      " is no range of whole numbers, such as 1..50");
            }
            if (first > last) {
                return Failure::usage("the range " + quoted(item) + " runs backwards");
            }
            // A range holds last - first + 1 values, hence >=: 1..50 has a difference of 49 and
            // needs 50 free places. Testing before the loop keeps a huge range from filling
            // memory, and since the list never outgrows the limit, the subtraction can't wrap.
            if (static_cast<std::uint64_t>(last - first) >= VALUE_LIST_LIMIT - values.size()) {
                return Failure::usage("more than " + std::to_string(VALUE_LIST_LIMIT) + " values");
            }
            for (std::int64_t v = first; v <= last; ++v)
                values.push_back(static_cast<double>(v));
        } else {
            if (!isNumber(item)) {
                return Failure::usage(quoted(item) +
                                      " is no number (such as 7, -2 or 0.5) or range (1..50)");
            }
            if (values.size() >= VALUE_LIST_LIMIT) {
                return Failure::usage("more than " + std::to_string(VALUE_LIST_LIMIT) + " values");
            }
            // A program runs on floats: a value beyond their range would be
            // infinite there (and null in JSON).
            const double value = std::strtod(std::string(item).c_str(), nullptr);
            // The test is on the narrowed value, while the list keeps the double.
            if (!std::isfinite(static_cast<float>(value))) {
                return Failure::usage(quoted(item) +
                                      " is beyond the range of a float (at most about 3.4e38)");
            }
            values.push_back(value);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return values;
}

Result<std::string> seriesFromList(const std::string& text) {
    const std::optional<Failure> notSeries = checkSeriesText(text);
    // A valid series is returned unchanged, character for character.
    if (!notSeries) return text;
    // Only a list the series cannot be (a range, or no comma after the last
    // value) is read as a list; any other text keeps the series' own reason.
    const std::size_t last = text.find_last_not_of(" \t");
    // "1,2,3" and "1..3," count as lists, but "1,x," doesn't and keeps the series' message. The
    // npos test guards the index when the text is empty or blank.
    const bool listForm =
        text.find("..") != std::string::npos || (last != std::string::npos && text[last] != ',');
    if (!listForm) return *notSeries;
    Result<std::vector<double>> values = parseValueList(text);
    if (!values) return values.failure();
    std::string series;
    for (const double value : *values) {
        // Past this test the cast to 64 bits below is exact, and it makes 3.0 come out as "3" and
        // not "3.000000".
        if (value != std::floor(value) || value < -2147483648.0 || value > 2147483647.0) {
            std::string message = "the value ";
            char number[32];
            const auto end = std::to_chars(number, number + sizeof number, value).ptr;
            message += quoted(std::string_view(number, static_cast<std::size_t>(end - number)));
            message += " is not a 32-bit integer";
            return Failure::usage(message);
        }
        series += std::to_string(static_cast<std::int64_t>(value));
        series += ',';
    }
    // Expanding a range can break the series' own limits, so the new text is checked too: 101..150
    // gives 50 values but 200 characters, one above the 199 allowed.
    if (auto problem = checkSeriesText(series)) return *problem;
    return series;
}

// Pairs values by position and leaves out the surplus of the longer series. parse reports no
// faults and reads a token without digits as 0, so bad text has to be caught beforehand. Inputs
// become floats, as programs run on them, so 16777217 rounds to 16777216; outputs stay exact as
// doubles.
SeriesValues seriesValues(const std::string& inputSeries, const std::string& outputSeries) {
    TargetSeries series;
    series.parse(inputSeries.c_str(), TargetSeries::INPUTS);
    series.parse(outputSeries.c_str(), TargetSeries::OUTPUTS);
    SeriesValues values;
    for (int i = 0; i < series.pairCount(); ++i) {
        values.inputs.push_back(static_cast<float>(series.inputs[i]));
        values.outputs.push_back(static_cast<double>(series.outputs[i]));
    }
    return values;
}

} // namespace tolvane
