#pragma once
// The pictures of a study over a sweep's seeds, each a plain SVG document.

#include <string>
#include <vector>

#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

// The run-time distribution: per stage size, the fraction of seeds at
// `target` or below by attempt t (log t), up to the largest budget.
std::string runTimeChart(const SweepSummary& summary, double target, const std::string& source);

// The success rate at `target` against the stage size, one series per budget,
// each point with its 95% Wilson interval.
std::string successChart(const SweepSummary& summary, double target, const std::string& source);

// The best score against the budget (both on log scales): per stage size the
// median of the seeds and their quartiles as a band. The summary must be
// made with question.budgetCurve.
std::string budgetChart(const SweepSummary& summary, const std::string& source);

// The subtitle of a study's charts: seeds, source, settings.
std::string studySubtitle(const SweepSummary& summary, const std::string& source);

// The success rate at `target` against the stage size at the largest
// budget, one series per variant, each point with its 95% Wilson interval.
std::string variantSuccessChart(const VariantComparison& comparison, double target);

// The run-time distributions of every variant at `target`: a colour per
// stage size, a dash per variant.
std::string variantRunTimeChart(const VariantComparison& comparison, double target);

} // namespace tolvane
