/*
 * Turns the comma-ended texts of a task's inputs and outputs into 32-bit integers, and checks such
 * texts beforehand. Parsing is lenient: it clamps, cuts or drops what does not fit and reports
 * nothing. checkSeriesText is strict and rejects values that parsing would treat in that way, so
 * the numbers of an accepted text are read as written. checkSeriesLengths parses both texts and
 * compares the counts, which is meaningful only once each text has been accepted.
 */
#include "program/target_series.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace tolvane {

std::int32_t parseSeriesToken(const char* token) {
    const char* p = token;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    // The sign is taken once, so in "--5" the second '-' stops the digit loop and the result is 0.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Holding the magnitude at 2147483648 keeps a long run of digits from overflowing 64 bits,
        // and still lets a negative value reach -2147483648; the positive case is brought down to
        // INT32_MAX below.
        if (magnitude > INT32_MAX + std::int64_t{1}) magnitude = INT32_MAX + std::int64_t{1};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(value);
}

void TargetSeries::parse(const char* text, int selector) {
    std::int32_t* values = selector == INPUTS ? inputs : selector == OUTPUTS ? outputs : nullptr;
    std::int32_t* valueCount = selector == INPUTS    ? &inputCount
                               : selector == OUTPUTS ? &outputCount
                                                     : nullptr;
    // Parsing replaces the half: entries beyond the new count keep their old numbers and are not
    // to be read.
    if (valueCount != nullptr) *valueCount = 0;

    char token[TOKEN_CAPACITY + 1] = {};
    int length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != ',') {
            if (length < TOKEN_CAPACITY) token[length++] = *p;
            continue;
        }
        // Nothing between two commas gives no value, whereas a token of blanks gives 0.
        if (length == 0) continue;
        token[length] = '\0';
        length = 0;
        // values and valueCount are null together, so testing values first guards the dereference
        // of the count.
        if (values == nullptr || *valueCount == CAPACITY) continue;
        values[(*valueCount)++] = parseSeriesToken(token);
    }
}

TargetSeries parseTargetSeries(const ExperimentSettings& settings) {
    TargetSeries series;
    series.parse(settings.inputSeries.c_str(), TargetSeries::INPUTS);
    series.parse(settings.outputSeries.c_str(), TargetSeries::OUTPUTS);
    return series;
}

namespace {

std::string trimBlanks(const std::string& text) {
    const char* blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isInt32(const std::string& token) {
    std::size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (i == token.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        magnitude = magnitude * 10 + (token[i] - '0');
        // Stopping here keeps the product within 64 bits. 2147483648 passes this test and is
        // accepted only after a '-'.
        if (magnitude > std::int64_t{1} << 31) return false;
    }
    return token[0] == '-' || magnitude <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

std::optional<Failure> checkSeriesText(const std::string& text) {
    if (text.size() > SERIES_TEXT_SIZE - 1)
        return Failure::usage("the text is " + std::to_string(text.size()) +
                              " characters long; at most " + std::to_string(SERIES_TEXT_SIZE - 1) +
                              " are allowed");
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tabs and line breaks count as control characters too, so of the blanks that trimBlanks
        // removes only the space gets past this loop.
        if (c < 0x20 || c == 0x7F) {
            char problem[128];
            (void)std::snprintf(problem, sizeof problem,
                                "the text holds the control character 0x%02X at character %zu; "
                                "a series holds digits, signs, blanks and commas",
                                static_cast<unsigned>(c), i + 1);
            return Failure::usage(problem);
        }
    }
    int values = 0;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos;
         start = comma + 1) {
        const std::string token = text.substr(start, comma - start);
        if (token.empty()) continue;
        // Blanks count towards the length, because parse stores them in its token buffer as well.
        if (token.size() > TargetSeries::TOKEN_CAPACITY)
            return Failure::usage("the value '" + token + "' is longer than " +
                                  std::to_string(TargetSeries::TOKEN_CAPACITY) + " characters");
        const std::string number = trimBlanks(token);
        if (number.empty() || !isInt32(number))
            return Failure::usage("the value '" + token + "' is not a 32-bit integer");
        if (++values > TargetSeries::CAPACITY)
            return Failure::usage("more than " + std::to_string(TargetSeries::CAPACITY) +
                                  " values; at most " + std::to_string(TargetSeries::CAPACITY) +
                                  " are allowed");
    }
    // start is now just past the last comma, or 0 when there is none, so a text without commas is
    // reported here unless it is blank.
    const std::string rest = text.substr(start);
    if (!trimBlanks(rest).empty())
        return Failure::usage("'" + rest + "' has no comma after it; every value ends with ','");
    if (values == 0)
        return Failure::usage(
            "the series has no value; write values each ended by a comma, such as \"1,2,3,\"");
    return std::nullopt;
}

std::optional<Failure> checkSeriesLengths(const std::string& inputs, const std::string& outputs) {
    TargetSeries series;
    series.parse(inputs.c_str(), TargetSeries::INPUTS);
    series.parse(outputs.c_str(), TargetSeries::OUTPUTS);
    if (series.inputCount == series.outputCount) return std::nullopt;
    return Failure::usage(std::to_string(series.inputCount) + " input values but " +
                          std::to_string(series.outputCount) +
                          " output values; the two series must be equally long");
}

} // namespace tolvane
