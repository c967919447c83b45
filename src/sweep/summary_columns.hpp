#pragma once
// The columns of a sweep's summary, each figure once: the CSV, the JSON
// Lines, the text tables and the study page's tables all write these.

#include <optional>
#include <vector>

#include "render/columns.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

// A stage's best program as a summary row shows it, with its effective
// instruction count when the caller worked it out.
struct BestRow {
    std::uint32_t seed = 0;
    float score = 0.0f;
    const std::string* listing = nullptr;
    std::optional<int> effective;
};

// The spread of the best scores at a budget: in CSV and JSON, and in the text
// and HTML tables of best scores.
std::vector<Column<StageSpread>> spreadColumns(const SweepSummary& summary);

// Success at a target and budget: in CSV and JSON, and in the success tables.
std::vector<Column<SuccessRow>> successColumns(const SweepSummary& summary);

// The targets taken together (--targets) at a budget and stage size: in CSV
// and JSON after the other columns, and in their own text and HTML tables.
std::vector<Column<TargetSetRow>> targetSetColumns();

// The target set's row of the budget and stage of `row` (an empty row when
// the summary has none).
const TargetSetRow& targetSetOf(const SweepSummary& summary, const SuccessRow& row);

// The attempt by which half the pairs of `row` were reached, when known.
std::optional<std::int64_t> halfReachedAttempt(const TargetSetRow& row);

// The best program of the row's stage (CSV and JSON only).
std::vector<Column<BestRow>> bestColumns(const SweepSummary& summary);

// The best program at the budget of `row`, of its stage.
BestRow bestRowOf(const SweepSummary& summary, const SuccessRow& row);

// The spread of the stage and budget of `row`; every success row has one.
const StageSpread* spreadOf(const SweepSummary& summary, const SuccessRow& row);

} // namespace tolvane
