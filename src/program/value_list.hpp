#pragma once
// Lists of values as every option that takes inputs, outputs or targets
// reads them: one syntax, ranges too.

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

// A series text (see checkSeriesText) from a list: a text that is already a
// series is kept as it is (it is written into reports as given); any other
// list parseValueList reads ("14..20", "1,2,3") is written as the series of
// its values, each ended by a comma ("14,15,16,17,18,19,20,"). Its values
// must be 32-bit integers. Fails (exit status 2) with what is wrong.
Result<std::string> seriesFromList(const std::string& text);

// The series of a run as values: its inputs as floats, as a run gets them,
// and the expected outputs, over the pairs that scoring uses.
struct SeriesValues {
    std::vector<float> inputs;
    std::vector<double> outputs;
};
SeriesValues seriesValues(const std::string& inputSeries, const std::string& outputSeries);

} // namespace tolvane
