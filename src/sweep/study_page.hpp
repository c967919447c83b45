#pragma once
// A study's page: one self-contained HTML file with the settings, the tables,
// the pictures, the best program of each size and how to reproduce it.

#include <string>
#include <vector>

#include "records/sweep_file.hpp"
#include "render/svg_chart.hpp"
#include "sweep/size_comparison.hpp"
#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

// `command` is the command line that made the page, shown as it is; `style`
// the size and text size of its pictures. Printed, the page keeps every
// command whole (its preformatted text wraps) and no table, picture or
// listing is cut by a page break.
// `sizes`: the tests of stage sizes against each other (compareSizes), shown
// in a section of their own where there are any.
std::string studyPage(const std::vector<SweepFile>& files, const SweepSummary& summary,
                      const std::string& command, const ChartStyle& style = {},
                      const VariantComparison* comparison = nullptr,
                      const std::vector<SizeComparison>& sizes = {});

// The page of a study of several variants: each variant's files, the
// comparison at every target and budget with its answers in words, and each
// variant's tables and success picture.
std::string comparisonPage(const std::vector<SweepFile>& files, const VariantComparison& comparison,
                           const std::string& command, const ChartStyle& style = {},
                           const std::vector<SizeComparison>& sizes = {});

} // namespace tolvane
