#pragma once
// The pictures of a study over a sweep's seeds, each a plain SVG document.

#include <string>
#include <vector>

#include "render/svg_chart.hpp"
#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

// Every chart takes the user's size and text size (`style`).

// The run-time distribution: one panel per stage size, the share of seeds at
// `target` or below by attempt t (log t), from a decade below the earliest
// success to the largest budget, which is marked.
std::string runTimeChart(const SweepSummary& summary, double target, const std::string& source,
                         const ChartStyle& style = {});

// The success rate at `target` against the stage size, one series per budget,
// each point with its 95% Wilson interval.
std::string successChart(const SweepSummary& summary, double target, const std::string& source,
                         const ChartStyle& style = {});

// The best score against the budget (on a log scale): one panel per stage
// size with the median of the seeds and their quartiles as a band. The
// summary must be made with question.budgetCurve.
std::string budgetChart(const SweepSummary& summary, const std::string& source,
                        const ChartStyle& style = {});

// The subtitle of a study's charts: seeds, source, settings.
std::string studySubtitle(const SweepSummary& summary, const std::string& source);

// The success rate at `target` against the stage size at the largest
// budget, one series per variant, each point with its 95% Wilson interval.
std::string variantSuccessChart(const VariantComparison& comparison, double target,
                                const ChartStyle& style = {});

// The run-time distributions of every variant at `target`: one panel per
// stage size, a line (colour and dash) per variant, on runTimeChart's axis.
std::string variantRunTimeChart(const VariantComparison& comparison, double target,
                                const ChartStyle& style = {});

// The run-time distribution over the summary's target set (--targets): one
// panel per stage size, the share of pairs of a seed and a target of the set
// whose seed was at that target or below by attempt t, on runTimeChart's axis.
std::string targetSetChart(const SweepSummary& summary, const std::string& source,
                           const ChartStyle& style = {});

// The same for every variant: a line (colour and dash) per variant.
std::string variantTargetSetChart(const VariantComparison& comparison,
                                  const ChartStyle& style = {});

} // namespace tolvane
