/*
 * Compares the results files of a study and then fills in, for each summary, the effective sizes
 * of its best programs. The sizes are computed from the listings with the step limit and series of
 * that summary's own header, gathered in local lists first, and stored at the end.
 */
#include "api/study_request.hpp"

#include <map>
#include <optional>
#include <string>

#include "found/program_pick.hpp"
#include "found/simplify.hpp"
#include "model/experiment.hpp"

namespace tolvane {

Result<VariantComparison> summarizeStudy(const StudyRequest& request, std::FILE* notes) {
    Result<VariantComparison> comparison =
        compareVariantFiles(request.files, request.question, notes);
    if (comparison)
        for (SweepSummary& summary : comparison->summaries)
            addEffectiveSizes(summary);
    return comparison;
}

void addEffectiveSizes(SweepSummary& summary) {
    const ExperimentSettings& settings = summary.header.settings;
    const int stepLimit = settings.stepLimit;
    const std::string& inputs = settings.inputSeries;
    const std::string& outputs = settings.outputSeries;
    std::map<std::string, int> known; // by listing
    const auto sizeOf = [&](const std::string& listing) -> std::optional<int> {
        // Equal listings are sized once, however many rows they appear in.
        if (const auto found = known.find(listing); found != known.end()) return found->second;
        const Result<std::vector<Instruction>> instructions = readListingText(listing);
        if (!instructions) return std::nullopt;
        return known[listing] = effectiveSize(*instructions, stepLimit, inputs, outputs);
    };
    // All or none, so that the column means the same in every row.
    std::vector<int> sizes;
    for (const StageBest& best : summary.best) {
        const std::optional<int> size = best.found ? sizeOf(best.listing) : std::nullopt;
        // Returning here or in the next loop leaves the summary untouched, since nothing has been
        // stored yet.
        if (!size) return;
        sizes.push_back(*size);
    }
    std::vector<std::optional<int>> each;
    for (const StageSpread& spread : summary.stages) {
        each.push_back(spread.bestListing.empty() ? std::nullopt : sizeOf(spread.bestListing));
        // A stage without seeds may stay without a size; one with seeds must have it.
        if (spread.seeds > 0 && !each.back()) return;
    }
    // The stores start here, after the last return; each[i] belongs to stages[i].
    summary.bestEffective = std::move(sizes);
    for (std::size_t i = 0; i < each.size(); ++i)
        summary.stages[i].bestEffective = each[i];
}

} // namespace tolvane
