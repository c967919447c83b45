#pragma once
// A study of sweeps as a typed request: its results files (each a variant by
// its label, or grouped by their settings) and the question asked of them;
// the result is the summaries and their comparison, with the effective size
// of each stage's best program beside its listing.

#include <cstdio>
#include <vector>

#include "model/failure.hpp"
#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

struct StudyRequest {
    std::vector<LabelledFile> files;
    SummaryQuestion question;
};

// Reads, summarises and compares the files as compareVariantFiles does (the
// summaries' notes go to `notes` unless null) and adds the effective sizes.
// Fails as compareVariantFiles does.
Result<VariantComparison> summarizeStudy(const StudyRequest& request, std::FILE* notes);

// The effective size of each stage's best program of `summary`, checked on
// the sweep's series: all or none, so that the column means the same in
// every row (none when a listing does not read back).
void addEffectiveSizes(SweepSummary& summary);

} // namespace tolvane
