#pragma once
// Lists of inputs and outputs as the verbs that run one program take them.

#include <string>
#include <vector>

#include "model/failure.hpp"

namespace tolvane {

// The most values one list may name.
constexpr std::size_t VALUE_LIST_LIMIT = 1000000;

// Reads "1,2,3", "1..50", "-20..40,100,0.5": decimal numbers and ranges A..B
// of whole numbers (A <= B), separated by commas; a comma may end the list as
// it ends a series. A bad text fails (exit status 2) with what is wrong.
Result<std::vector<double>> parseValueList(const std::string& text);

// The series of a run as values: its inputs as floats, as a run gets them,
// and the expected outputs, over the pairs that scoring uses.
struct SeriesValues {
    std::vector<float> inputs;
    std::vector<double> outputs;
};
SeriesValues seriesValues(const std::string& inputSeries, const std::string& outputSeries);

} // namespace tolvane
