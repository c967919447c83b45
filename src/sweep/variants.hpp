#pragma once
// Variants of a study: sets of results files whose sweeps ran other settings
// (or that the user labels apart), summarised each on its own and compared
// at every target, budget and stage size by tests.

#include <optional>
#include <string>
#include <vector>

#include "study/comparison.hpp"
#include "sweep/sweep_summary.hpp"

namespace tolvane {

struct Variant {
    std::string name;
    std::vector<std::size_t> files; // places in the files read
};

// Files given with `--label NAME=FILE`, or grouped by their settings.
struct LabelledFile {
    std::string label; // empty: grouped by settings
    std::string path;
};

// Reads "NAME=FILE": a name of letters, digits and ._- (not empty), then the
// file. Fails (status 2) with one line.
Result<LabelledFile> parseLabel(const std::string& text);

// The variants of `files` (read in the same order): the labelled ones by
// label, in the order first named; the others by their settings but for
// `attempts` (sweeps at other budgets combine), each named by the settings
// in which the groups differ ("step_limit=130, generation.if_share=70"), in
// the order first met. Every file labelled or none. A single variant is
// named "all".
Result<std::vector<Variant>> groupVariants(const std::vector<LabelledFile>& given,
                                           const std::vector<SweepFile>& files);

// The comparison of the variants at one target, budget and stage size.
struct ComparisonRow {
    double target = 0.0;
    std::int64_t budget = 0;
    int stageSize = 0;
    std::vector<Count> counts; // per variant
    // Of the success rates: Fisher's exact test for two variants, Pearson's
    // chi-square for more; nothing where it cannot be made (no success, or
    // a variant without seeds).
    std::string successTest;
    std::optional<double> successP;
    std::optional<double> successHolm;
    // Of the run-time distributions, failed runs censored at their attempts.
    std::optional<double> logRankP;
    std::optional<double> logRankHolm;
    // Of the best scores at the budget: each variant after the first against
    // the first (index 0 empty).
    std::vector<std::optional<MannWhitney>> scores;
    std::vector<std::optional<double>> scoresHolm;
};

struct VariantComparison {
    std::vector<Variant> variants;
    std::vector<SweepSummary> summaries; // per variant
    std::vector<ComparisonRow> rows;     // by target, then budget, then stage size
};

// Summarises each variant's files as summarizeSweep does and compares the
// variants. Holm's correction runs over the stage sizes of each target and
// budget (and, for the scores, over the sizes and the variants compared
// with the first).
Result<VariantComparison> compareVariants(const std::vector<Variant>& variants,
                                          const std::vector<SweepFile>& files,
                                          const SummaryQuestion& question);

// Reads the files (`read` keeps them unless null), groups them into variants
// and compares them; the summaries' notes go to `notes` (unless null), named
// by variant where there are several.
Result<VariantComparison> compareVariantFiles(const std::vector<LabelledFile>& given,
                                              const SummaryQuestion& question, std::FILE* notes,
                                              std::vector<SweepFile>* read = nullptr);

// The answer in words of one row: which variant does better at the size and
// by which test, or that no difference is shown (Holm-adjusted p at 0.05).
std::string answerText(const VariantComparison& comparison, const ComparisonRow& row);

// How the comparisons write a p-value (two digits) and a count ("7/200").
std::string pText(double p);
std::string countText(const Count& count);

// The comparison as text tables (one per target and budget, the variants'
// successes side by side with the tests), the answers, then each variant's
// own summary table.
std::string comparisonTable(const VariantComparison& comparison);

// As CSV: each variant's summary rows (summaryCsv's columns) after a
// `variant` column, with the tests of their row's target, budget and size.
std::string comparisonCsv(const VariantComparison& comparison);

// As JSON Lines: the CSV's rows as stage_spread records.
std::string comparisonJsonl(const VariantComparison& comparison);

} // namespace tolvane
