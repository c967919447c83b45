#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sweep/sweep_file.hpp"

namespace tolvane {

// What the seeds of a sweep found at one stage size.
struct StageSpread {
    int stageSize = 0;
    std::uint64_t seeds = 0;
    float min = 0.0f;
    double lowerQuartile = 0.0;
    double median = 0.0;
    double upperQuartile = 0.0;
    double mean = 0.0;
    float max = 0.0f;
    double exactShare = 0.0;        // share of seeds whose best scores 0
    std::vector<double> belowShare; // per threshold, share of seeds scoring below it
    double meanAttempts = 0.0;      // attempts a seed's stage made, on average
    StageBest best;
    // Instructions of the best program that can change its result (see
    // simplify), when the caller has worked it out; -1 otherwise.
    int bestEffectiveSize = -1;
};

struct SweepSummary {
    std::string header; // the sweep record of the first file
    std::vector<double> thresholds;
    std::vector<StageSpread> stages;
    std::uint64_t seeds = 0;
};

// Summarises the whole seeds of one sweep's results files (such as its
// shards). The summary depends only on the seeds' scores and programs, never
// on timings or on the order of files and records. Returns false with a
// one-line `error` when the files ran different experiments or share a seed.
bool summarizeSweep(const std::vector<SweepFile>& files, const std::vector<double>& thresholds,
                    SweepSummary& summary, std::string& error);

// Reads the results files at `paths` and summarises them as summarizeSweep
// does. A file that ends in an incomplete seed is summarised without it, with
// a line saying so on `notes` (unless null).
bool summarizeSweepFiles(const std::vector<std::string>& paths,
                         const std::vector<double>& thresholds, SweepSummary& summary,
                         std::string& error, std::FILE* notes);

// Reads "1,10" or "0.5": non-negative finite numbers separated by commas.
bool parseThresholds(const std::string& text, std::vector<double>& thresholds, std::string& error);

// The summary as an aligned table, followed by each stage's best program.
std::string summaryTable(const SweepSummary& summary);

// The summary as CSV (RFC 4180), one row per stage size, numbers in the
// shortest form that reads back to the same value.
std::string summaryCsv(const SweepSummary& summary);

} // namespace tolvane
