// Any byte string as a series text: parsing into either half must stay
// within the capacity, any other selector stores nothing, and a text that
// checkSeriesText accepts parses into exactly its values.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/command_line.hpp"
#include "program/target_series.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    tolvane::TargetSeries series;
    series.parse(text.c_str(), tolvane::TargetSeries::INPUTS);
    series.parse(text.c_str(), tolvane::TargetSeries::OUTPUTS);
    require(series.inputCount >= 0 && series.inputCount <= tolvane::TargetSeries::CAPACITY);
    require(series.inputCount == series.outputCount);
    for (int i = 0; i < series.inputCount; ++i)
        require(series.inputs[i] == series.outputs[i]);

    tolvane::TargetSeries untouched = series;
    untouched.parse(text.c_str(), 3);
    require(untouched.inputCount == series.inputCount &&
            untouched.outputCount == series.outputCount);

    if (tolvane::checkSeriesText(text).has_value()) return 0;
    // Accepted: comma-ended 32-bit integers, each of them stored in order.
    int count = 0;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos;
         start = comma + 1) {
        if (comma == start) continue;
        std::string number = trimmed(text.substr(start, comma - start));
        if (number[0] == '+') number.erase(0, 1);
        std::int32_t value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        require(error == std::errc{} && end == number.data() + number.size());
        require(count < series.inputCount && series.inputs[count] == value);
        ++count;
    }
    require(count >= 1 && count == series.inputCount);
    return 0;
}
