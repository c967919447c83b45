/*
 * Builds the column lists of the summary's outputs: a column pairs a name and a value function for
 * CSV and JSON with headings and text functions for the tables. Which columns exist depends on the
 * summary alone; a row comes in only when a column's functions are called on it, so the rows of
 * one output share the same columns. The order of the pushes is the order of the columns. The
 * column functions capture what they need by value, never the summary, so a list stays usable
 * after its builder returns. The lookups at the end start from a success row and find the matching
 * rows for the other lists by budget and stage size.
 */
#include "sweep/summary_columns.hpp"
#include "model/stage.hpp"

#include <charconv>
#include <cmath>

#include "model/experiment.hpp"

namespace tolvane {

namespace {

std::string fixed(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string fixedOne(double value) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Without a format, std::to_chars gives the shortest text that reads back as the same double, so a
// threshold of 0.25 gives "0.25" and 0.00001 gives "1e-05". Column names are built from this, so
// changing the format renames CSV and JSON columns.
std::string shortest(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    // std::to_chars writes no terminating zero, so the string is made from the range up to the
    // returned end.
    return std::string(text, end);
}

using Spread = Column<StageSpread>;
using Success = Column<SuccessRow>;

// A score figure of the spread: in the tables to six places, "-" without seeds.
Spread scoreColumn(std::string name, double StageSpread::*figure, std::string heading,
                   std::string pageHeading) {
    // The name and headings are moved, while the member pointer is copied into both functions,
    // which run long after this call has returned. Both functions test for seeds, so the value and
    // the table text agree on when the figure is missing.
    return Spread{std::move(name),
                  [figure](const StageSpread& s) { return Value::known(s.seeds > 0, s.*figure); },
                  std::move(heading),
                  [figure](const StageSpread& s) { return s.seeds > 0 ? fixed(s.*figure) : "-"; },
                  std::move(pageHeading),
                  {}};
}

// The counterpart of scoreColumn for figures stored as float: a pointer to a float member does not
// convert to a pointer to a double member, so it needs a function of its own. One heading serves
// both kinds of table.
Spread floatScoreColumn(std::string name, float StageSpread::*figure, const std::string& heading) {
    return Spread{std::move(name),
                  [figure](const StageSpread& s) {
                      // Widening a float to double is exact, so the value keeps what was stored,
                      // including digits that show the float's rounding.
                      return Value::known(s.seeds > 0, static_cast<double>(s.*figure));
                  },
                  heading,
                  [figure](const StageSpread& s) { return s.seeds > 0 ? fixed(s.*figure) : "-"; },
                  heading,
                  {}};
}

// The base condition of the success figures: without a seed a rate or an interval has nothing to
// be computed from, and the columns show "-" instead.
bool anySeed(const SuccessRow& row) {
    return row.figures.seeds > 0;
}
// First-success figures need a success to describe, besides seeds and known times. A row with 20
// seeds and no success therefore shows "-" here, though its success rate is still given.
bool firstsKnown(const SuccessRow& row) {
    return anySeed(row) && row.figures.timesKnown && row.figures.successes > 0;
}
// True only when the effort optional holds a value. The effort columns dereference it on the
// strength of this test, so the has_value() part must stay.
bool effortKnown(const SuccessRow& row) {
    return anySeed(row) && row.figures.timesKnown && row.figures.effort.has_value();
}

// The caller picks the separator: the text tables pass "-" and the page passes " to ".
std::string intervalText(const Interval& interval, const char* between) {
    return percentText(interval.low) + between + percentText(interval.high);
}

// Works as scoreColumn does, but on a member of the row's nested figures, with firstsKnown as the
// condition and the number formatted as attempts.
Success firstColumn(std::string name, double SuccessFigures::*figure, std::string heading,
                    std::string pageHeading) {
    return Success{std::move(name),
                   [figure](const SuccessRow& row) {
                       return Value::known(firstsKnown(row), row.figures.*figure);
                   },
                   std::move(heading),
                   [figure](const SuccessRow& row) {
                       return firstsKnown(row) ? attemptsText(row.figures.*figure) : "-";
                   },
                   std::move(pageHeading),
                   {}};
}

} // namespace

std::vector<Column<StageSpread>> spreadColumns(const SweepSummary& summary) {
    std::vector<Spread> columns;
    // The stage and the seed count are shown without a condition, so a stage with no seeds still
    // gets a row that says so, with "-" in its other cells.
    columns.push_back(
        Spread{"stage",
               [](const StageSpread& s) { return Value::of(std::int64_t{s.stageSize}); },
               "stage",
               [](const StageSpread& s) { return std::to_string(s.stageSize); },
               "stage",
               {}});
    columns.push_back(
        Spread{"seeds",
               [](const StageSpread& s) { return Value::of(static_cast<std::int64_t>(s.seeds)); },
               "seeds",
               [](const StageSpread& s) { return std::to_string(s.seeds); },
               "seeds",
               {}});
    columns.push_back(floatScoreColumn("min", &StageSpread::min, "min"));
    columns.push_back(scoreColumn("lower_quartile", &StageSpread::lowerQuartile, "", "q25"));
    columns.push_back(scoreColumn("median", &StageSpread::median, "median", "median"));
    columns.push_back(scoreColumn("upper_quartile", &StageSpread::upperQuartile, "", "q75"));
    columns.push_back(scoreColumn("mean", &StageSpread::mean, "mean", "mean"));
    columns.push_back(floatScoreColumn("max", &StageSpread::max, "max"));
    columns.push_back(
        Spread{"exact_share",
               [](const StageSpread& s) { return Value::known(s.seeds > 0, s.exactShare); },
               "exact",
               [](const StageSpread& s) { return s.seeds > 0 ? percentText(s.exactShare) : "-"; },
               "",
               {}});
    // One column per threshold, so the number of columns varies with the summary. A threshold of
    // 0.1 gives the name "below_0.1_share" and the heading "below 0.1". The index k is captured by
    // value and must mean the same threshold in belowShare. The value function reads belowShare[k]
    // before Value::known can weigh the condition, so the entry has to exist even in a spread
    // without seeds.
    for (std::size_t k = 0; k < summary.thresholds.size(); ++k)
        columns.push_back(Spread{
            "below_" + shortest(summary.thresholds[k]) + "_share",
            [k](const StageSpread& s) { return Value::known(s.seeds > 0, s.belowShare[k]); },
            "below " + shortest(summary.thresholds[k]),
            [k](const StageSpread& s) { return s.seeds > 0 ? percentText(s.belowShare[k]) : "-"; },
            "",
            {}});
    columns.push_back(
        Spread{"mean_attempts",
               [](const StageSpread& s) { return Value::known(s.seeds > 0, s.meanAttempts); },
               "attempts",
               [](const StageSpread& s) { return s.seeds > 0 ? fixedOne(s.meanAttempts) : "-"; },
               "",
               {}});
    // For the tables only, as it has no value function. CSV and JSON get the seed from the
    // best_seed column of bestColumns.
    columns.push_back(
        Spread{"",
               {},
               "best seed",
               [](const StageSpread& s) { return s.seeds > 0 ? std::to_string(s.bestSeed) : "-"; },
               "best seed",
               {}});
    return columns;
}

std::vector<Column<SuccessRow>> successColumns(const SweepSummary& summary) {
    std::vector<Success> columns;
    // Brings integer figures of different types to the one signed 64-bit type that Value takes.
    // The column functions capture it by copy, since this local is gone when they run.
    const auto whole = [](auto figure) { return Value::of(static_cast<std::int64_t>(figure)); };
    // Has no value function, because spreadColumns already gives the stage size to CSV and JSON
    // under the name "stage". The tables need it here as the label of the row.
    columns.push_back(Success{"",
                              {},
                              "stage",
                              [](const SuccessRow& row) { return std::to_string(row.stageSize); },
                              "stage",
                              {}});
    // The target and the budget have no text functions: they are written as values in CSV and
    // JSON, not as cells of the success tables.
    columns.push_back(Success{
        "target", [](const SuccessRow& row) { return Value::of(row.target); }, "", {}, "", {}});
    columns.push_back(Success{
        "budget", [whole](const SuccessRow& row) { return whole(row.budget); }, "", {}, "", {}});
    // CSV and JSON get the bare count, with its denominator in success_seeds, while the tables
    // build one text from the whole row.
    columns.push_back(
        Success{"successes",
                [whole](const SuccessRow& row) { return whole(row.figures.successes); },
                "successes",
                [](const SuccessRow& row) { return successText(row); },
                "successes",
                {}});
    columns.push_back(Success{"success_seeds",
                              [whole](const SuccessRow& row) { return whole(row.figures.seeds); },
                              "",
                              {},
                              "",
                              {}});
    columns.push_back(Success{
        "success_rate",
        [](const SuccessRow& row) { return Value::known(anySeed(row), row.figures.rate); },
        "rate",
        [](const SuccessRow& row) { return anySeed(row) ? percentText(row.figures.rate) : "-"; },
        "rate",
        {}});
    // The tables show an interval as one cell, so the low column carries the text of both ends and
    // success_high has a value only. The page has a text function of its own just to write " to "
    // between the ends. Moving or removing the low column takes the whole interval out of the
    // tables.
    columns.push_back(Success{
        "success_low",
        [](const SuccessRow& row) { return Value::known(anySeed(row), row.figures.interval.low); },
        "95% interval",
        [](const SuccessRow& row) {
            return anySeed(row) ? intervalText(row.figures.interval, "-") : "-";
        },
        "95% interval",
        [](const SuccessRow& row) {
            return anySeed(row) ? intervalText(row.figures.interval, " to ") : "-";
        }});
    columns.push_back(Success{
        "success_high",
        [](const SuccessRow& row) { return Value::known(anySeed(row), row.figures.interval.high); },
        "",
        {},
        "",
        {}});
    // Asks for seeds and known times but not for a success, unlike the first-success columns
    // below. A row whose seeds all failed thus still shows whatever expectedRunningTime holds.
    columns.push_back(Success{"expected_running_time",
                              [](const SuccessRow& row) {
                                  return Value::known(anySeed(row) && row.figures.timesKnown,
                                                      row.figures.expectedRunningTime);
                              },
                              "ERT",
                              [](const SuccessRow& row) {
                                  return anySeed(row) && row.figures.timesKnown
                                             ? attemptsText(row.figures.expectedRunningTime)
                                             : "-";
                              },
                              "ERT",
                              {}});
    columns.push_back(firstColumn("first_success_lower_quartile",
                                  &SuccessFigures::firstLowerQuartile, "first q25",
                                  "first success q25"));
    columns.push_back(
        firstColumn("first_success_median", &SuccessFigures::firstMedian, "median", "median"));
    columns.push_back(firstColumn("first_success_upper_quartile",
                                  &SuccessFigures::firstUpperQuartile, "q75", "q75"));
    columns.push_back(
        Success{"effort",
                [](const SuccessRow& row) {
                    // A conditional rather than Value::known, because a function's arguments are
                    // evaluated before the call: the empty optional would be dereferenced even
                    // with a false condition. The attempt and runs columns do the same.
                    return effortKnown(row) ? Value::of(row.figures.effort->effort) : Value::none();
                },
                "effort",
                [](const SuccessRow& row) {
                    return effortKnown(row) ? attemptsText(row.figures.effort->effort) : "-";
                },
                "effort",
                {}});
    columns.push_back(
        Success{"effort_attempt",
                [whole](const SuccessRow& row) {
                    return effortKnown(row) ? whole(row.figures.effort->attempt) : Value::none();
                },
                "at attempt",
                [](const SuccessRow& row) {
                    return effortKnown(row) ? std::to_string(row.figures.effort->attempt) : "-";
                },
                "at attempt",
                {}});
    // The number of runs goes to CSV and JSON only, completing the effort and the attempt given by
    // the two columns before it.
    columns.push_back(Success{"effort_runs",
                              [whole](const SuccessRow& row) {
                                  return effortKnown(row) ? whole(row.figures.effort->runs)
                                                          : Value::none();
                              },
                              "",
                              {},
                              "",
                              {}});
    // The bootstrap intervals: a low and a high column each, shown as one.
    const auto interval = [&columns](const std::string& name, Interval BootstrapIntervals::*figure,
                                     const std::string& heading) {
        // Bootstrap figures are optional in a row, and are also held back when there was no
        // success. The functions below copy this test and the member pointer; only the helper
        // itself refers to the local column list, and it is not used after this function returns.
        const auto known = [](const SuccessRow& row) {
            return anySeed(row) && row.bootstrap.has_value() && row.figures.successes > 0;
        };
        columns.push_back(Success{
            name + "_low",
            [known, figure](const SuccessRow& row) {
                // The test is made twice on purpose: the second argument is evaluated whatever the
                // first one says, so it must not touch an empty bootstrap. The 0.0 only fills the
                // argument when the figure is unknown.
                return Value::known(known(row), known(row) ? ((*row.bootstrap).*figure).low : 0.0);
            },
            heading,
            [known, figure](const SuccessRow& row) {
                // Both ends are formatted as attempts, not as percentages, so intervalText does
                // not serve here.
                return known(row) ? attemptsText(((*row.bootstrap).*figure).low) + "-" +
                                        attemptsText(((*row.bootstrap).*figure).high)
                                  : "-";
            },
            heading,
            [known, figure](const SuccessRow& row) {
                return known(row) ? attemptsText(((*row.bootstrap).*figure).low) + " to " +
                                        attemptsText(((*row.bootstrap).*figure).high)
                                  : "-";
            }});
        // The high end has a value but no text, as the low column already shows both ends in the
        // tables.
        columns.push_back(Success{
            name + "_high",
            [known, figure](const SuccessRow& row) {
                return Value::known(known(row), known(row) ? ((*row.bootstrap).*figure).high : 0.0);
            },
            "",
            {},
            "",
            {}});
    };
    // The first argument is a prefix: this call adds expected_running_time_low and
    // expected_running_time_high, which sit beside the figure of the same name without a suffix. A
    // new bootstrap interval needs only another such call.
    interval("expected_running_time", &BootstrapIntervals::expectedRunningTime, "ERT 95%");
    interval("effort", &BootstrapIntervals::effort, "effort 95%");
    interval("first_success_median", &BootstrapIntervals::firstMedian, "median 95%");
    // The held-out columns exist only when the question asks for a holdout. The choice is made
    // once for the whole list, not by row, so a row with nothing checked keeps its cells.
    if (summary.question.holdout) {
        // Gives successes over checked programs, so 7 successes among 20 checked reads "7/20". No
        // division is made, so a count of zero needs no special case.
        const auto counts = [](const SuccessRow& row) {
            return std::to_string(row.holdoutSuccesses) + "/" + std::to_string(row.holdoutChecked);
        };
        // The text table shows "-" for a row without seeds, while the page calls counts directly
        // and shows the fraction whatever the seeds.
        columns.push_back(Success{
            "holdout_checked", [whole](const SuccessRow& row) { return whole(row.holdoutChecked); },
            "held-out",
            [counts](const SuccessRow& row) { return anySeed(row) ? counts(row) : "-"; },
            "held-out", counts});
        columns.push_back(
            Success{"holdout_successes",
                    [whole](const SuccessRow& row) { return whole(row.holdoutSuccesses); },
                    "",
                    {},
                    "",
                    {}});
        // The condition is the number checked, not the number of seeds, since a stage can have
        // seeds and still nothing checked. The low column again carries the text for both ends.
        columns.push_back(Success{
            "holdout_low",
            [](const SuccessRow& row) {
                return Value::known(row.holdoutChecked > 0, row.holdoutInterval.low);
            },
            "95% interval",
            [](const SuccessRow& row) {
                return anySeed(row) && row.holdoutChecked > 0
                           ? intervalText(row.holdoutInterval, "-")
                           : "-";
            },
            "held-out 95% interval",
            [](const SuccessRow& row) {
                return row.holdoutChecked > 0 ? intervalText(row.holdoutInterval, " to ") : "-";
            }});
        columns.push_back(Success{"holdout_high",
                                  [](const SuccessRow& row) {
                                      return Value::known(row.holdoutChecked > 0,
                                                          row.holdoutInterval.high);
                                  },
                                  "",
                                  {},
                                  "",
                                  {}});
        // Pooled over the sizes: CSV and JSON only (the tables give it once,
        // below each table).
        columns.push_back(
            Success{"holdout_pooled_checked",
                    [whole](const SuccessRow& row) { return whole(row.pooledChecked); },
                    "",
                    {},
                    "",
                    {}});
        columns.push_back(
            Success{"holdout_pooled_successes",
                    [whole](const SuccessRow& row) { return whole(row.pooledSuccesses); },
                    "",
                    {},
                    "",
                    {}});
        // The pooled interval depends on the pooled count, not on the row's own holdoutChecked, so
        // a size with nothing checked can still carry the pooled figures.
        columns.push_back(Success{"holdout_pooled_low",
                                  [](const SuccessRow& row) {
                                      return Value::known(row.pooledChecked > 0,
                                                          row.pooledInterval.low);
                                  },
                                  "",
                                  {},
                                  "",
                                  {}});
        columns.push_back(Success{"holdout_pooled_high",
                                  [](const SuccessRow& row) {
                                      return Value::known(row.pooledChecked > 0,
                                                          row.pooledInterval.high);
                                  },
                                  "",
                                  {},
                                  "",
                                  {}});
    }
    return columns;
}

// Adds up the pairs reached at each attempt until they make half of all pairs, including those
// never reached. The sum gives the right attempt only if reachedAt runs in ascending order of
// attempts.
std::optional<std::int64_t> halfReachedAttempt(const TargetSetRow& row) {
    // Half is rounded up: 5 pairs need 3 and 4 pairs need 2. No pairs give 0, which is turned away
    // next, as otherwise the first entry would count as half at once.
    const std::uint64_t half = (row.pairs + 1) / 2;
    if (!row.timesKnown || half == 0) return std::nullopt;
    std::uint64_t reached = 0;
    // With 5 pairs and counts of 1 at attempt 10, 1 at 40 and 2 at 90, the sum goes 1, 2, 4 and
    // first meets the needed 3 at attempt 90, which is returned.
    for (const auto& [attempt, count] : row.reachedAt) {
        reached += count;
        if (reached >= half) return attempt;
    }
    // Fewer than half of the pairs were reached within the budget, so there is no such attempt and
    // the columns show none.
    return std::nullopt;
}

std::vector<Column<TargetSetRow>> targetSetColumns() {
    using Set = Column<TargetSetRow>;
    const auto whole = [](auto figure) { return Value::of(static_cast<std::int64_t>(figure)); };
    std::vector<Set> columns;
    columns.push_back(Set{"",
                          {},
                          "stage",
                          [](const TargetSetRow& row) { return std::to_string(row.stageSize); },
                          "stage",
                          {}});
    // The tables join both counts, such as "12/40", while CSV and JSON keep them apart: the pairs
    // here and the reached ones in the next column.
    columns.push_back(Set{"target_set_pairs",
                          [whole](const TargetSetRow& row) { return whole(row.pairs); },
                          "pairs reached",
                          [](const TargetSetRow& row) {
                              return std::to_string(row.reached) + "/" + std::to_string(row.pairs);
                          },
                          "pairs reached",
                          {}});
    columns.push_back(Set{"target_set_reached",
                          [whole](const TargetSetRow& row) { return whole(row.reached); },
                          "",
                          {},
                          "",
                          {}});
    columns.push_back(Set{"target_set_share",
                          [](const TargetSetRow& row) {
                              // The condition is repeated inside the second argument because that
                              // argument is evaluated in any case, and a row without pairs would
                              // divide zero by zero. The casts come before the division, as 3 of 4
                              // in integers would give 0 instead of 0.75.
                              return Value::known(row.pairs > 0,
                                                  row.pairs > 0 ? static_cast<double>(row.reached) /
                                                                      static_cast<double>(row.pairs)
                                                                : 0.0);
                          },
                          "share",
                          [](const TargetSetRow& row) {
                              return row.pairs > 0 ? percentText(static_cast<double>(row.reached) /
                                                                 static_cast<double>(row.pairs))
                                                   : "-";
                          },
                          "share",
                          {}});
    // Value and text both go through halfReachedAttempt, so they agree on when the attempt is
    // unknown: times not known, no pairs, or less than half reached.
    columns.push_back(Set{"target_set_half_attempt",
                          [whole](const TargetSetRow& row) {
                              const auto half = halfReachedAttempt(row);
                              return half ? whole(*half) : Value::none();
                          },
                          "half by",
                          [](const TargetSetRow& row) {
                              const auto half = halfReachedAttempt(row);
                              return half ? std::to_string(*half) : "-";
                          },
                          "half of the pairs by attempt",
                          {}});
    return columns;
}

// Returns a reference in every case, so callers can hand the result straight to the target set's
// columns without a null test. The shared empty row is static because the reference must outlive
// the call.
const TargetSetRow& targetSetOf(const SweepSummary& summary, const SuccessRow& row) {
    static const TargetSetRow none;
    const TargetSetRow* found = targetSetRowOf(summary, row.budget, row.stageSize);
    return found != nullptr ? *found : none;
}

std::vector<Column<BestRow>> bestColumns(const SweepSummary& summary) {
    std::vector<Column<BestRow>> columns;
    columns.push_back(Column<BestRow>{
        "best_seed",
        [](const BestRow& row) { return Value::of(static_cast<std::int64_t>(row.seed)); },
        "",
        {},
        "",
        {}});
    columns.push_back(Column<BestRow>{"best_score",
                                      [](const BestRow& row) { return Value::ofScore(row.score); },
                                      "",
                                      {},
                                      "",
                                      {}});
    // The listing pointer is dereferenced unchecked, so a row must have one set, as bestRowOf
    // does; a default BestRow does not. An empty listing is written as no value rather than as an
    // empty text.
    columns.push_back(Column<BestRow>{"best_listing",
                                      [](const BestRow& row) {
                                          return row.listing->empty() ? Value::none()
                                                                      : Value::of(*row.listing);
                                      },
                                      "",
                                      {},
                                      "",
                                      {}});
    // The column is left out altogether when the summary has no effective counts. When it is
    // there, a row without a count of its own gives no value, which keeps the columns aligned.
    if (!summary.bestEffective.empty())
        columns.push_back(Column<BestRow>{
            "best_effective_instruction_count",
            [](const BestRow& row) {
                return row.effective ? Value::of(static_cast<std::int64_t>(*row.effective))
                                     : Value::none();
            },
            "",
            {},
            "",
            {}});
    return columns;
}

// Requires a spread with the row's budget and stage size, since the result of spreadOf is
// dereferenced at once. The listing is not copied: the BestRow points into the summary, which must
// outlive it and keep its stages unchanged.
BestRow bestRowOf(const SweepSummary& summary, const SuccessRow& row) {
    const StageSpread& spread = *spreadOf(summary, row);
    return BestRow{spread.bestSeed, spread.bestScore, &spread.bestListing, spread.bestEffective};
}

// A linear search over the summary's stages that needs both budget and stage size to match, as
// either alone can occur in several spreads. The pointer refers into the summary, and is null when
// nothing matches.
const StageSpread* spreadOf(const SweepSummary& summary, const SuccessRow& row) {
    const StageSpread* spread = nullptr;
    // The loop does not stop at a match, so if two spreads had the same budget and stage size the
    // later one would be returned.
    for (const StageSpread& s : summary.stages)
        if (s.budget == row.budget && s.stageSize == row.stageSize) spread = &s;
    return spread;
}

} // namespace tolvane
