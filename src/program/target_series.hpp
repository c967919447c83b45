#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/experiment.hpp"
#include "model/failure.hpp"

namespace tolvane {

// The task: input values and, for each, the Y that a found program must leave.
struct TargetSeries {
    static constexpr int CAPACITY = 50;
    static constexpr int TOKEN_CAPACITY = 31;
    // Selectors of parse: which half a text fills.
    static constexpr int INPUTS = 1;
    static constexpr int OUTPUTS = 2;

    std::int32_t inputs[CAPACITY] = {};
    std::int32_t outputs[CAPACITY] = {};
    std::int32_t inputCount = 0;
    std::int32_t outputCount = 0;

    // Reads a text such as "1,2,3," into the input half (selector INPUTS, 1)
    // or the output half (OUTPUTS, 2); any other selector stores nothing. A comma ends
    // each value; characters after the last comma give no value. A token reads
    // like an integer: leading white space, one sign, digits up to the first
    // other character; no digits give 0. Values past the 50th are dropped, a
    // token keeps its first 31 characters, and a value beyond 32 bits is held at
    // the nearest 32-bit value.
    void parse(const char* text, int selector);

    // Number of input/output pairs that scoring uses.
    int pairCount() const { return inputCount < outputCount ? inputCount : outputCount; }
};

// Reads one token as TargetSeries::parse does.
std::int32_t parseSeriesToken(const char* token);

// Parses both series texts of the settings, as the start-up does.
TargetSeries parseTargetSeries(const ExperimentSettings& settings);

// Checks a series text as --inputs and --outputs take it: comma-terminated
// 32-bit integers, 1 to 50 of them, tokens of at most 31 characters, at most
// 199 characters in all, no control characters (they would break the report
// header's lines). Fails (exit status 2) with what is wrong.
std::optional<Failure> checkSeriesText(const std::string& text);

// Checks that two series texts, each accepted by checkSeriesText, hold as
// many values. Fails (exit status 2) when they do not.
std::optional<Failure> checkSeriesLengths(const std::string& inputs, const std::string& outputs);

} // namespace tolvane
