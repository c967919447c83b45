#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "model/failure.hpp"
#include "program/target_series.hpp"
#include "records/sweep_file.hpp"
#include "study/comparison.hpp"
#include "study/statistics.hpp"

namespace tolvane {

// What the seeds of a sweep held at one stage size after `budget` attempts.
struct StageSpread {
    int stageSize = 0;
    std::int64_t budget = 0;
    std::uint64_t seeds = 0;
    float min = 0.0f;
    double lowerQuartile = 0.0;
    double median = 0.0;
    double upperQuartile = 0.0;
    double mean = 0.0;
    float max = 0.0f;
    double exactShare = 0.0;        // share of seeds whose best scores 0
    std::vector<double> belowShare; // per threshold, share of seeds scoring below it
    // Attempts a seed's stage made by the budget, on average (fewer where a
    // stage stopped at --stop-at).
    double meanAttempts = 0.0;
    std::uint32_t bestSeed = 0; // the lowest score; of equal ones the lowest seed
    float bestScore = 0.0f;
    std::int32_t bestAttempt = 0; // the attempt that found the best seed's program
    std::string bestListing;      // that program, as the budget leaves it
    // Its instructions that can change its result (see simplify), when the
    // caller worked them out.
    std::optional<int> bestEffective;
    std::vector<double> scores; // every seed's best score, ascending
};

// How often and how fast the seeds reached `target` within `budget`
// attempts at one stage size.
struct SuccessRow {
    double target = 0.0;
    std::int64_t budget = 0;
    int stageSize = 0;
    SuccessFigures figures;
    // Every seed's outcome, in the order of the files and records.
    std::vector<SeedSuccess> outcomes;
    // Percentile bootstrap intervals of ERT, effort and the median first
    // success (nothing where the times are not known).
    std::optional<BootstrapIntervals> bootstrap;
    // Of the successes, those whose program at the budget the records hold
    // (the final best, when it came by the budget), and how many of these
    // are also at the target or below on the held-out series.
    std::uint64_t holdoutChecked = 0;
    std::uint64_t holdoutSuccesses = 0;
    Interval holdoutInterval;
    // The same pooled over every stage size of the row's target and budget
    // (the same in each of their rows), with its Wilson interval.
    std::uint64_t pooledChecked = 0;
    std::uint64_t pooledSuccesses = 0;
    Interval pooledInterval;
};

// The targets taken together at one budget and stage size: of every pair
// of a seed and a target of the set, whether the seed's stage was at that
// target or below by the budget, and from which attempt. The share of pairs
// reached by attempt t is the run-time distribution over the set.
struct TargetSetRow {
    std::int64_t budget = 0;
    int stageSize = 0;
    std::uint64_t seeds = 0;
    std::uint64_t pairs = 0;   // the pairs the records can tell of
    std::uint64_t reached = 0; // of these, the pairs reached by the budget
    // The attempts at which reached pairs were first reached, ascending, each
    // with the number of pairs first reached there (so that a large set of
    // targets holds no more entries than the seeds' improvements).
    std::vector<std::pair<std::int64_t, std::uint64_t>> reachedAt;
    // False when a reached pair's attempt is not known (a record without its
    // improvements): then only the counts hold.
    bool timesKnown = true;
};

// The most targets --targets takes together.
constexpr std::size_t TARGET_SET_LIMIT = 10000;

// What a summary answers: at which targets and budgets, and on which
// held-out series.
struct SummaryQuestion {
    std::vector<double> thresholds; // --below
    std::vector<double> targets{0.0};
    std::vector<std::int64_t> budgets; // empty: the attempts of each file
    // --targets: a set of targets taken together (empty: none), and the text
    // it was given as.
    std::vector<double> targetSet;
    std::string targetSetText;
    bool holdout = false;
    std::string holdoutInputs;
    std::string holdoutOutputs;
    // Also the spread of each stage at every budget of budgetGrid up to the
    // largest budget (for the chart of the best score by budget).
    bool budgetCurve = false;
};

struct SweepSummary {
    SweepHeader header; // the settings record of the first file
    SummaryQuestion question;
    std::vector<double> thresholds;
    std::vector<double> targets;
    std::vector<std::int64_t> budgets;
    std::vector<StageSpread> stages;         // by budget, then stage size
    std::vector<SuccessRow> success;         // by target, then budget, then stage size
    std::vector<double> targetSet;           // sorted, each once
    std::vector<TargetSetRow> targetSetRows; // by budget, then stage size
    std::vector<StageBest> best; // per stage size: the best program at the largest budget
    // With question.budgetCurve: per stage size, the spread at each budget of
    // budgetGrid(budgets.back()).
    std::vector<std::vector<StageSpread>> budgetCurve;
    // Per stage size, the instructions of that program that can change its
    // result (see simplify), when the caller has worked them out; else empty.
    std::vector<int> bestEffective;
    // Per stage size, that program simplified and its formula in X (the
    // text of each), when the caller has worked them out; else empty.
    struct Reading {
        std::string simplified;
        std::string formula;
    };
    std::vector<Reading> bestReadings;
    std::uint64_t seeds = 0;
    // Whether every record has its improvements (older files have none).
    bool trajectories = true;
    // Lines on what could not be answered (seeds left out at a budget).
    std::vector<std::string> notes;
};

// Summarises the whole seeds of one experiment's results files (its shards,
// or sweeps at other budgets), each read at the budgets it holds. The summary
// depends only on the seeds' results, never on timings or on the order of
// files and records. Fails (exit status 2) with one line when the files ran
// different experiments, share a seed or hold no whole seed.
Result<SweepSummary> summarizeSweep(const std::vector<SweepFile>& files,
                                    const SummaryQuestion& question);
Result<SweepSummary> summarizeSweep(const std::vector<const SweepFile*>& files,
                                    const SummaryQuestion& question);

// Reads the results files at `paths` and summarises them as summarizeSweep
// does. A file that ends in an incomplete seed is summarised without it, with
// a line saying so on `notes` (unless null). The files read are left in
// `read` (unless null).
Result<SweepSummary> summarizeSweepFiles(const std::vector<std::string>& paths,
                                         const SummaryQuestion& question, std::FILE* notes,
                                         std::vector<SweepFile>* read = nullptr);

// The row of the target set at `budget` and the stage of `stageSize`, if the summary has it.
const TargetSetRow* targetSetRowOf(const SweepSummary& summary, std::int64_t budget, int stageSize);

// The held-out check of the successes at `target` and `budget`, pooled over
// every stage size, as text: "12/30, 40.0% [24.6%, 57.7%]".
std::string pooledHoldoutText(const SuccessRow& row);

// The success row of `target`, `budget` and the stage of `stageSize`, if the summary has it.
const SuccessRow* successRowOf(const SweepSummary& summary, double target, std::int64_t budget,
                               int stageSize);

// Reads the results files at `paths` for a summary of `question`, with a
// line on `notes` (unless null) for each file that ends in an incomplete seed.
Result<std::vector<SweepFile>> readSweepFiles(const std::vector<std::string>& paths,
                                              const SummaryQuestion& question, std::FILE* notes);

// Reads a list as parseValueList does ("1,10", "0.5", "0..100"): numbers of
// at least 0, sorted, each once.
Result<std::vector<double>> parseThresholds(const std::string& text);

// Reads a list as parseValueList does ("1000,20000"): budgets of attempts
// from 1 to 2147483647, sorted, each once.
Result<std::vector<std::int64_t>> parseBudgets(const std::string& text);

// The heading of the target set's tables: "targets 0..100 together (101
// targets): ...".
std::string targetSetTitle(const SweepSummary& summary);

// The summary as aligned tables, followed by each stage's best program.
std::string summaryTable(const SweepSummary& summary);

// The summary as CSV (RFC 4180), one row per target, budget and stage size,
// numbers in the shortest form that reads back to the same value.
std::string summaryCsv(const SweepSummary& summary);

// The figure's text: "3/200", "12.5%", "[0.2%, 1.1%]", "inf".
std::string successText(const SuccessRow& row);
std::string percentText(double share);
std::string attemptsText(double attempts);

// The summary as JSON Lines, one stage_spread record per stage size
// (docs/data-format.md), numbers exact.
std::string summaryJsonl(const SweepSummary& summary);

} // namespace tolvane
