#pragma once

#include <string>

#include "render/svg_chart.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

// The spread of a sweep's best scores as one SVG document of two charts: per
// stage size the minimum, quartiles and median of the seeds' best scores, and
// below it the share of seeds whose best program is exact (score 0).
// The style's height is the whole picture's.
std::string sweepChart(const SweepSummary& summary, const std::string& source,
                       const ChartStyle& style = {});

} // namespace tolvane
