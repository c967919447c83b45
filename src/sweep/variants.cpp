/*
 * Compares variants of an experiment by the results their seeds reached. Results files are read
 * and sorted into variants, by label or by differing settings; each variant is then summarised on
 * its own, and the summaries are tested against each other at each target, budget and stage size.
 * A VariantComparison carries the outcome to the writers, which give it as tables with answers in
 * words, as CSV or as JSON Lines. Variants are known by their index throughout: counts, score
 * tests and summaries share it, and variant 0 is the reference of the score tests. Holm's
 * adjustment comes last for each target and budget, since it needs the p values of all sizes.
 */
#include "sweep/variants.hpp"

#include "model/search_settings.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "model/experiment.hpp"
#include "records/record_json.hpp"
#include "render/text_table.hpp"
#include "sweep/summary_columns.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

// The settings as name -> value text, nested objects as "outer.inner".
void flatten(const Json& value, const std::string& prefix,
             std::map<std::string, std::string>& out) {
    // Only objects are descended into; an array is kept whole as its JSON text. Strings go in
    // without quotes, so the text can serve directly in a variant's name: {"a": {"b": 2}, "c":
    // "x"} gives a.b -> 2 and c -> x.
    for (const auto& [name, item] : value.items()) {
        std::string key = prefix;
        if (!key.empty()) key += '.';
        key += name;
        if (item.is_object())
            flatten(item, key, out);
        else
            out[key] = item.is_string() ? item.get<std::string>() : item.dump();
    }
}

// Compared with Holm-adjusted values, strictly below. The closing text of comparisonTable spells
// the same number out, so the two must change together.
constexpr double LEVEL = 0.05;

// Holm's adjustment of the present values of `values`, in place.
void adjust(std::vector<std::optional<double>*> values,
            std::vector<std::optional<double>*> adjusted) {
    // Tests that could not be made are left out before the adjustment, so they do not count
    // towards the number of tests, and their adjusted value is left as it was. With 0.01, nothing
    // and 0.04 there are two tests: the first becomes 0.02, the last stays 0.04 and the middle one
    // stays empty.
    std::vector<double> p;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i]->has_value()) {
            p.push_back(**values[i]);
            at.push_back(i);
        }
    // The results are taken to be in the order of p, not sorted; `at` leads each one back to its
    // place in `values`.
    const std::vector<double> holm = holmAdjusted(p);
    for (std::size_t k = 0; k < at.size(); ++k)
        *adjusted[at[k]] = holm[k];
}

} // namespace

// Two significant digits, for p values and A12 alike: 0.0123 gives "0.012" and 0.00001234 gives
// "1.2e-05". The tests of significance use the unrounded value, so 0.0496 is printed as "0.05" and
// still counts as below 0.05.
std::string pText(double p) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.2g", p);
    return text;
}

std::string countText(const Count& count) {
    return std::to_string(count.successes) + "/" + std::to_string(count.trials);
}

Result<LabelledFile> parseLabel(const std::string& text) {
    // Splits at the first '=', so the path may hold more of them: "a=b=c" is the name "a" and the
    // path "b=c". Without any '=' the name is the whole text, and the check for npos refuses it
    // before the position is used.
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    if (equals == std::string::npos || name.empty() || equals + 1 == text.size() ||
        name.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") !=
            std::string::npos)
        return Failure::usage("'" + text +
                              "' is not NAME=FILE (a name of letters, digits, '.', '_' and '-')");
    return LabelledFile{name, text.substr(equals + 1)};
}

Result<std::vector<Variant>> groupVariants(const std::vector<LabelledFile>& given,
                                           const std::vector<SweepFile>& files) {
    // Labels are all or nothing, because a file without one could not be placed among named
    // variants.
    const auto labelled = std::count_if(given.begin(), given.end(),
                                        [](const LabelledFile& f) { return !f.label.empty(); });
    if (labelled != 0 && labelled != static_cast<std::ptrdiff_t>(given.size()))
        return Failure::usage("give every results file a --label, or none");
    std::vector<Variant> variants;
    // Variants stand in the order in which their labels first appear, which decides the reference
    // of the score tests. The indices kept are positions in `given`, so `files` must be in the
    // same order.
    if (labelled != 0) {
        for (std::size_t i = 0; i < given.size(); ++i) {
            auto it = std::find_if(variants.begin(), variants.end(),
                                   [&](const Variant& v) { return v.name == given[i].label; });
            if (it == variants.end()) {
                variants.push_back(Variant{given[i].label, {}});
                // push_back may move the elements and leave `it` dangling, so it is taken again.
                it = variants.end() - 1;
            }
            it->files.push_back(i);
        }
        return variants;
    }
    // By settings: the release and every setting but the attempts.
    std::vector<std::string> keys;
    // Runs parallel to `keys` and `variants`: entry v of each belongs to the same variant. The
    // three are extended together below.
    std::vector<std::map<std::string, std::string>> settings;
    for (std::size_t i = 0; i < files.size(); ++i) {
        Json s = settingsJson(files[i].header.settings);
        // Without the attempts, sweeps of the same settings at 1000 and at 20000 attempts share a
        // key and are summarised as one variant.
        s.erase("attempts");
        std::map<std::string, std::string> flat;
        flatten(s, "", flat);
        // The settings record leaves out the default strategy; a variant names it.
        if (!flat.contains("strategy"))
            flat["strategy"] = std::string(strategyName(Strategy::Alternate));
        flat["release"] = releaseOf(files[i].header.version);
        // The map is sorted by name, so equal settings give the same text in whatever order the
        // record listed them.
        const std::string key = Json(flat).dump();
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            settings.push_back(flat);
            variants.push_back(Variant{"", {i}});
        } else {
            variants[static_cast<std::size_t>(at - keys.begin())].files.push_back(i);
        }
    }
    // With nothing differing there is nothing to build a name from, so the single variant gets a
    // fixed one.
    if (variants.size() == 1) {
        variants.front().name = "all";
        return variants;
    }
    // The names of the settings that tell the variants apart. Comparing each with the first
    // variant is enough: a setting on which all the others agree with the first is the same
    // everywhere. The break enters a name once, however many variants differ in it.
    std::vector<std::string> differing;
    for (const auto& [name, value] : settings.front())
        for (const auto& other : settings) {
            const auto found = other.find(name);
            if (found == other.end() || found->second != value) {
                differing.push_back(name);
                break;
            }
        }
    // The pass above walks the first variant's names only, so settings it lacks are gathered here.
    // The search in `differing` keeps a name from entering twice when several variants have it.
    for (const auto& other : settings)
        for (const auto& [name, value] : other)
            if (!settings.front().contains(name) &&
                std::find(differing.begin(), differing.end(), name) == differing.end())
                differing.push_back(name);
    // With {a=1, b=2} and {a=1, b=3, c=4} the differing names are b and c, and the variants become
    // "b=2, c=-" and "b=3, c=4". The "-" marks a setting that the variant's record does not have.
    for (std::size_t v = 0; v < variants.size(); ++v)
        for (const std::string& name : differing) {
            const auto found = settings[v].find(name);
            variants[v].name += (variants[v].name.empty() ? "" : ", ") + name + "=" +
                                (found == settings[v].end() ? "-" : found->second);
        }
    return variants;
}

Result<VariantComparison> compareVariants(const std::vector<Variant>& variants,
                                          const std::vector<SweepFile>& files,
                                          const SummaryQuestion& question) {
    // Needs at least one variant, whose file indices are valid in `files`. The first variant that
    // cannot be summarised ends the comparison, with its name put before the message and the
    // status and line kept.
    VariantComparison comparison;
    comparison.variants = variants;
    for (const Variant& variant : variants) {
        // The variant's files are passed by pointer, so the sweeps themselves are not copied;
        // `files` has to outlive the call.
        std::vector<const SweepFile*> own;
        for (std::size_t i : variant.files)
            own.push_back(&files[i]);
        Result<SweepSummary> summary = summarizeSweep(own, question);
        if (!summary)
            return Failure{"variant " + variant.name + ": " + summary.failure().message,
                           summary.failure().status, summary.failure().line};
        comparison.summaries.push_back(std::move(*summary));
    }
    // The first variant's targets and budgets set the rows for all. A variant that has no success
    // row at one of them leaves that row without success and log-rank tests.
    const SweepSummary& first = comparison.summaries.front();
    // The largest number of stage sizes in any variant, so that a size only some variants have
    // still gets a row. Index i stands for the size (i + 1) * STAGE_SIZE_STEP.
    std::size_t stages = 0;
    for (const SweepSummary& s : comparison.summaries)
        stages = std::max(stages, s.best.size());
    const std::size_t k = variants.size();
    for (double target : first.targets)
        for (std::int64_t budget : first.budgets) {
            const std::size_t start = comparison.rows.size();
            for (std::size_t i = 0; i < stages; ++i) {
                ComparisonRow row;
                row.target = target;
                row.budget = budget;
                row.stageSize = static_cast<int>(i + 1) * STAGE_SIZE_STEP;
                // Input of the log-rank test. At a budget of 1000, a seed that first succeeded at
                // attempt 250 gives {250, true}; one that failed gives {1000, false}, censored at
                // the attempts it spent, or at the budget where these are not recorded.
                std::vector<std::vector<SurvivalTime>> times(k);
                bool timesKnown = true;
                bool everyVariant = true;
                for (std::size_t v = 0; v < k; ++v) {
                    const SuccessRow* success =
                        successRowOf(comparison.summaries[v], target, budget, row.stageSize);
                    Count count;
                    if (success != nullptr) {
                        count = {success->figures.successes, success->figures.seeds};
                        // One variant with unknown times is enough to rule out the log-rank test
                        // for the row; the times gathered are then not used.
                        timesKnown = timesKnown && success->figures.timesKnown;
                        for (const SeedSuccess& seed : success->outcomes)
                            times[v].push_back(
                                seed.success
                                    ? SurvivalTime{static_cast<double>(
                                                       seed.firstSuccess.value_or(0)),
                                                   true}
                                    : SurvivalTime{static_cast<double>(seed.spent.value_or(budget)),
                                                   false});
                    }
                    // A count is pushed even for a variant without seeds, so that row.counts keeps
                    // the variants' indices.
                    if (count.trials == 0) everyVariant = false;
                    row.counts.push_back(count);
                }
                // A success test over some of the variants would answer another question, so a row
                // that lacks seeds for one of them gets neither test. Its empty p values later
                // drop out of Holm's adjustment.
                if (everyVariant) {
                    // Fisher's test takes exactly two counts; otherwise the chi-square test is
                    // used, and where it gives no result the row keeps no success p.
                    if (k == 2) {
                        row.successTest = "Fisher";
                        row.successP = fisherExact(row.counts[0], row.counts[1]);
                    } else if (const auto chi = chiSquareTest(row.counts)) {
                        row.successTest = "chi-square";
                        row.successP = chi->p;
                    }
                    if (timesKnown)
                        if (const auto logRank = logRankTest(times)) row.logRankP = logRank->p;
                }
                // Sized to the number of variants so that they share its index. Entry 0 stays
                // empty, as the reference is not tested against itself.
                row.scores.resize(k);
                row.scoresHolm.resize(k);
                // Looks up by value, not by position, since `stages` holds several budgets and a
                // variant may lack a size. The pointer leads into the variant's summary, which
                // does not change during the loop.
                const auto spreadAtRow = [&](std::size_t v) -> const StageSpread* {
                    for (const StageSpread& s : comparison.summaries[v].stages)
                        if (s.budget == budget && s.stageSize == row.stageSize) return &s;
                    return nullptr;
                };
                const StageSpread* reference = spreadAtRow(0);
                // These tests are made pair by pair and do not need every variant: one without
                // scores leaves only its own entry empty, or all of them if it is the reference.
                for (std::size_t v = 1; v < k; ++v) {
                    const StageSpread* own = spreadAtRow(v);
                    // The order of the arguments matters: A12 is read later as the probability
                    // that this variant, not the reference, has the lower score.
                    if (reference != nullptr && own != nullptr && !reference->scores.empty() &&
                        !own->scores.empty())
                        row.scores[v] = mannWhitney(own->scores, reference->scores);
                }
                comparison.rows.push_back(std::move(row));
            }
            // Holm over the sizes of this target and budget.
            std::vector<std::optional<double>*> successP, successHolm, logRankP, logRankHolm,
                scoresP, scoresHolm;
            // Copies, because a row holds whole test results and adjust wants pointers to optional
            // numbers. Their addresses are taken only after the list is full, so growing it cannot
            // invalidate them.
            std::vector<std::optional<double>> scoreValues; // the p of each score test
            scoreValues.reserve((comparison.rows.size() - start) * k);
            // Begins at `start`, so rows of earlier targets and budgets, already adjusted, are not
            // drawn into this family.
            for (std::size_t r = start; r < comparison.rows.size(); ++r) {
                ComparisonRow& row = comparison.rows[r];
                successP.push_back(&row.successP);
                successHolm.push_back(&row.successHolm);
                logRankP.push_back(&row.logRankP);
                logRankHolm.push_back(&row.logRankHolm);
                for (std::size_t v = 1; v < k; ++v) {
                    scoreValues.push_back(row.scores[v] ? std::optional<double>(row.scores[v]->p)
                                                        : std::nullopt);
                    scoresHolm.push_back(&row.scoresHolm[v]);
                }
            }
            for (std::optional<double>& value : scoreValues)
                scoresP.push_back(&value);
            adjust(successP, successHolm);
            adjust(logRankP, logRankHolm);
            adjust(scoresP, scoresHolm);
        }
    return comparison;
}

Result<VariantComparison> compareVariantFiles(const std::vector<LabelledFile>& given,
                                              const SummaryQuestion& question, std::FILE* notes,
                                              std::vector<SweepFile>* read) {
    std::vector<std::string> paths;
    paths.reserve(given.size());
    for (const LabelledFile& file : given)
        paths.push_back(file.path);
    // The paths go in the order of `given`, which lets groupVariants use one index for a label and
    // its file.
    Result<std::vector<SweepFile>> files = readSweepFiles(paths, question, notes);
    if (!files) return files.failure();
    Result<std::vector<Variant>> variants = groupVariants(given, *files);
    if (!variants) return variants.failure();
    Result<VariantComparison> comparison = compareVariants(*variants, *files, question);
    if (!comparison) return comparison;
    // Notes are printed only once the comparison has succeeded, and name the variant only when
    // there are several. The temporary string behind c_str() lives until fprintf returns.
    if (notes != nullptr)
        for (std::size_t v = 0; v < comparison->summaries.size(); ++v)
            for (const std::string& note : comparison->summaries[v].notes)
                (void)std::fprintf(notes, "tolvane: sweep-summary: %s%s\n",
                                   comparison->variants.size() > 1
                                       ? ("variant " + comparison->variants[v].name + ": ").c_str()
                                       : "",
                                   note.c_str());
    // Moved last, because the comparison reads the files until here. The file indices in
    // comparison->variants then refer to `read`, which is left untouched on failure.
    if (read != nullptr) *read = std::move(*files);
    return comparison;
}

std::string answerText(const VariantComparison& comparison, const ComparisonRow& row) {
    const std::vector<Variant>& variants = comparison.variants;
    const std::size_t k = variants.size();
    // Gathers one clause per significant test, judged by the Holm value. If there is none, the
    // answer lists the tests that were made instead.
    std::vector<std::string> found;
    if (row.successHolm && *row.successHolm < LEVEL) {
        // The strict comparison leaves the earlier variant as the best when rates are equal.
        std::size_t best = 0;
        for (std::size_t v = 1; v < k; ++v)
            if (row.counts[v].rate() > row.counts[best].rate()) best = v;
        std::string text;
        if (k == 2) {
            // With two variants, 1 - best is the other index. Counts of 12/30 and 3/30 read "A
            // beats B: 12/30 against 3/30". With more variants the test shows only that the rates
            // differ somewhere, so the text names the highest without saying that it beats the
            // others.
            const std::size_t other = 1 - best;
            text = variants[best].name + " beats " + variants[other].name + ": " +
                   countText(row.counts[best]) + " against " + countText(row.counts[other]);
        } else {
            text = "the success rates differ (";
            for (std::size_t v = 0; v < k; ++v)
                text += (v > 0 ? ", " : "") + variants[v].name + " " + countText(row.counts[v]);
            text += "), " + variants[best].name + " the highest";
        }
        found.push_back(text + ", " + row.successTest + " p = " + pText(*row.successP) + " (Holm " +
                        pText(*row.successHolm) + ")");
    }
    if (row.logRankHolm && *row.logRankHolm < LEVEL)
        found.push_back("the run-time distributions differ, log-rank p = " + pText(*row.logRankP) +
                        " (Holm " + pText(*row.logRankHolm) + ")");
    for (std::size_t v = 1; v < k; ++v)
        if (row.scoresHolm[v] && *row.scoresHolm[v] < LEVEL) {
            const MannWhitney& test = *row.scores[v];
            // A12 above 0.5 means that this variant tends to the lower score, which is the better
            // one. At 0.2, for example, the text says "higher".
            const bool lower = test.a12 > 0.5;
            found.push_back(variants[v].name + " scores " + (lower ? "lower" : "higher") +
                            " than " + variants[0].name + ", Mann-Whitney p = " + pText(test.p) +
                            " (Holm " + pText(*row.scoresHolm[v]) + "), A12 = " + pText(test.a12));
        }
    std::string text = "at size " + std::to_string(row.stageSize) + ", ";
    // The p values listed here are unadjusted, so a small one can stand beside "no difference
    // shown": 0.03 as the smallest of four sizes has a Holm value of 0.12.
    if (found.empty()) {
        text += "no difference shown";
        std::vector<std::string> tests;
        if (row.successP) tests.push_back(row.successTest + " p = " + pText(*row.successP));
        if (row.logRankP) tests.push_back("log-rank p = " + pText(*row.logRankP));
        for (std::size_t v = 1; v < k; ++v)
            if (row.scores[v])
                tests.push_back("Mann-Whitney p = " + pText(row.scores[v]->p) + " (" +
                                variants[v].name + " against " + variants[0].name + ")");
        if (tests.empty()) {
            text += " (no test can be made)";
        } else {
            text += " (";
            for (std::size_t i = 0; i < tests.size(); ++i)
                text += (i > 0 ? ", " : "") + tests[i];
            text += ")";
        }
        return text;
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        text += (i > 0 ? "; " : "") + found[i];
    return text;
}

std::string comparisonTable(const VariantComparison& comparison) {
    const std::vector<Variant>& variants = comparison.variants;
    const std::size_t k = variants.size();
    std::string text = "variants:";
    for (std::size_t v = 0; v < k; ++v) {
        text += (v > 0 ? ";" : "") + std::string(" ") + variants[v].name + " (" +
                std::to_string(comparison.summaries[v].seeds) +
                (comparison.summaries[v].seeds == 1 ? " seed)" : " seeds)");
    }
    text += "\n\n";
    const auto holmText = [](const std::optional<double>& p) { return p ? pText(*p) : "-"; };
    for (double target : comparison.summaries.front().targets)
        for (std::int64_t budget : comparison.summaries.front().budgets) {
            std::vector<std::vector<std::string>> rows;
            // Head and cells must list the same columns in the same order: the stage, one per
            // variant, five for the success and log-rank tests, then three for each variant after
            // the first. Two variants make 11 columns, three make 15.
            std::vector<std::string> head{"stage"};
            for (const Variant& variant : variants)
                head.push_back(variant.name);
            for (const char* name : {"success test", "p", "Holm", "log-rank p", "Holm"})
                head.emplace_back(name);
            for (std::size_t v = 1; v < k; ++v) {
                head.push_back("scores p (" + variants[v].name + ")");
                head.emplace_back("Holm");
                head.emplace_back("A12");
            }
            rows.push_back(head);
            // Held back until the table is written, so that the answers follow it in the order of
            // its rows.
            std::vector<std::string> answers;
            for (const ComparisonRow& row : comparison.rows) {
                // Exact comparison of the targets works because compareVariants copied them from
                // this same list.
                if (row.target != target || row.budget != budget) continue;
                std::vector<std::string> cells{std::to_string(row.stageSize)};
                for (const Count& count : row.counts)
                    cells.push_back(countText(count));
                // The name of the test is shown only with a p value, since a row without one has
                // no test to name.
                cells.push_back(row.successP ? row.successTest : "-");
                cells.push_back(holmText(row.successP));
                cells.push_back(holmText(row.successHolm));
                cells.push_back(holmText(row.logRankP));
                cells.push_back(holmText(row.logRankHolm));
                for (std::size_t v = 1; v < k; ++v) {
                    cells.push_back(row.scores[v] ? pText(row.scores[v]->p) : "-");
                    cells.push_back(holmText(row.scoresHolm[v]));
                    cells.push_back(row.scores[v] ? pText(row.scores[v]->a12) : "-");
                }
                rows.push_back(cells);
                answers.push_back(answerText(comparison, row));
            }
            text += "variants compared: score at most " + csvValue(Value::of(target)) + " within " +
                    std::to_string(budget) + " attempts\n";
            text += alignedTable(rows);
            for (const std::string& answer : answers) {
                text += answer;
                text += '\n';
            }
            text += '\n';
        }
    text += "Success rates: Fisher's exact test (two variants) or Pearson's chi-square (more); "
            "run times: the log-rank test, failed runs censored at their attempts; best scores: "
            "Mann-Whitney U of each variant against the first, A12 the probability that its "
            "score is the lower; Holm's correction over the sizes (p below 0.05 shown as a "
            "difference).\n";
    // Ends with each variant's own summary, so that the counts and scores behind the tests can be
    // looked up.
    for (std::size_t v = 0; v < k; ++v) {
        text += "\nvariant " + variants[v].name + "\n";
        text += summaryTable(comparison.summaries[v]);
    }
    return text;
}

namespace {

// What a test column reads: the comparison row, which its variants share, and the index of the
// variant whose line is written. The row is pointed to, so the comparison must outlive it.
struct VariantRow {
    const ComparisonRow* row = nullptr;
    std::size_t variant = 0;
};

std::vector<Column<VariantRow>> testColumns() {
    using C = Column<VariantRow>;
    // The columns below capture this by copy, because they are used after this function has
    // returned.
    const auto known = [](const std::optional<double>& p) {
        return p ? Value::of(*p) : Value::none();
    };
    // The success and log-rank columns describe the row as a whole and so repeat on each variant's
    // line. The score columns belong to one variant against the first, and therefore have no value
    // on the first variant's lines.
    return {
        C{"success_test",
          [](const VariantRow& r) {
              return r.row->successP ? Value::of(r.row->successTest) : Value::none();
          },
          "",
          {},
          "",
          {}},
        C{"success_p",
          [known](const VariantRow& r) { return known(r.row->successP); },
          "",
          {},
          "",
          {}},
        C{"success_p_holm",
          [known](const VariantRow& r) { return known(r.row->successHolm); },
          "",
          {},
          "",
          {}},
        C{"logrank_p",
          [known](const VariantRow& r) { return known(r.row->logRankP); },
          "",
          {},
          "",
          {}},
        C{"logrank_p_holm",
          [known](const VariantRow& r) { return known(r.row->logRankHolm); },
          "",
          {},
          "",
          {}},
        C{"scores_p",
          [](const VariantRow& r) {
              const auto& test = r.row->scores[r.variant];
              return test ? Value::of(test->p) : Value::none();
          },
          "",
          {},
          "",
          {}},
        C{"scores_p_holm",
          [known](const VariantRow& r) { return known(r.row->scoresHolm[r.variant]); },
          "",
          {},
          "",
          {}},
        C{"scores_u",
          [](const VariantRow& r) {
              const auto& test = r.row->scores[r.variant];
              return test ? Value::of(test->u) : Value::none();
          },
          "",
          {},
          "",
          {}},
        C{"a12",
          [](const VariantRow& r) {
              const auto& test = r.row->scores[r.variant];
              return test ? Value::of(test->a12) : Value::none();
          },
          "",
          {},
          "",
          {}},
    };
}

// Each variant's summary rows with the tests of their target, budget and size.
template <typename Write> void eachVariantRow(const VariantComparison& comparison, Write write) {
    // The columns of the summary with the effective sizes, where one has them.
    std::size_t columnsOf = 0;
    // One summary gives the columns for all variants, so that the lines have the same shape.
    // Taking one that has effective sizes keeps those columns even if the first variant has none.
    for (std::size_t v = 0; v < comparison.summaries.size(); ++v)
        if (!comparison.summaries[v].bestEffective.empty()) columnsOf = v;
    const SweepSummary& shape = comparison.summaries[columnsOf];
    const auto spread = spreadColumns(shape);
    const auto success = successColumns(shape);
    const auto best = bestColumns(shape);
    const auto tests = testColumns();
    // The null name marks the call for the header. It comes before the rows and passes the same
    // columns, so a writer can lay out its heading from them.
    write(nullptr, spread, success, best, tests, nullptr, nullptr, VariantRow{});
    for (std::size_t v = 0; v < comparison.summaries.size(); ++v) {
        const SweepSummary& summary = comparison.summaries[v];
        for (const SuccessRow& row : summary.success) {
            const StageSpread* s = spreadOf(summary, row);
            // The writers dereference the spread, so a success row without one is left out.
            if (s == nullptr) continue;
            const ComparisonRow* compared = nullptr;
            for (const ComparisonRow& c : comparison.rows)
                if (c.target == row.target && c.budget == row.budget &&
                    c.stageSize == row.stageSize)
                    compared = &c;
            write(&comparison.variants[v].name, spread, success, best, tests, s, &row,
                  VariantRow{compared, v});
        }
    }
}

} // namespace

namespace {

// The target set's columns, where one was asked for.
std::vector<Column<TargetSetRow>> targetSetColumnsOf(const VariantComparison& comparison) {
    // The variants were summarised for the same question, so the first one tells whether a target
    // set was asked for.
    return comparison.summaries.front().targetSet.empty() ? std::vector<Column<TargetSetRow>>{}
                                                          : targetSetColumns();
}

} // namespace

std::string comparisonCsv(const VariantComparison& comparison) {
    const std::vector<Column<TargetSetRow>> set = targetSetColumnsOf(comparison);
    std::string text;
    eachVariantRow(comparison, [&](const std::string* name, const auto& spread, const auto& success,
                                   const auto& best, const auto& tests, const StageSpread* s,
                                   const SuccessRow* row, VariantRow at) {
        // The header call carries null pointers for the spread and the success row, so it must
        // return before the fields are written.
        if (name == nullptr) {
            text = "variant";
            csvHeader(text, spread);
            csvHeader(text, success);
            csvHeader(text, best);
            csvHeader(text, tests);
            csvHeader(text, set);
            text += "\r\n";
            return;
        }
        text += csvField(*name);
        const SweepSummary& summary = comparison.summaries[at.variant];
        // The groups follow the order of the header above: spread, success, best, tests, target
        // set. A change to one order has to be made in both.
        csvFields(text, false, spread, *s);
        csvFields(text, false, success, *row);
        csvFields(text, false, best, bestRowOf(summary, *row));
        csvFields(text, false, tests, at);
        csvFields(text, false, set, targetSetOf(summary, *row));
        text += "\r\n";
    });
    return text;
}

std::string comparisonJsonl(const VariantComparison& comparison) {
    const std::vector<Column<TargetSetRow>> set = targetSetColumnsOf(comparison);
    std::string text;
    eachVariantRow(comparison, [&](const std::string* name, const auto& spread, const auto& success,
                                   const auto& best, const auto& tests, const StageSpread* s,
                                   const SuccessRow* row, VariantRow at) {
        // Each JSON record names its own fields, so the header call has nothing to write.
        if (name == nullptr) return;
        // ordered_json keeps the order of insertion, so the variant comes ahead of the figures in
        // the line.
        nlohmann::ordered_json json = recordJson("stage_spread");
        json["variant"] = *name;
        const SweepSummary& summary = comparison.summaries[at.variant];
        jsonFields(json, spread, *s);
        jsonFields(json, success, *row);
        jsonFields(json, best, bestRowOf(summary, *row));
        jsonFields(json, tests, at);
        jsonFields(json, set, targetSetOf(summary, *row));
        text += jsonLine(json) + '\n';
    });
    return text;
}

} // namespace tolvane
