#include "sweep/sweep_summary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "model/experiment.hpp"

namespace tolvane {

namespace {

// The value at fraction `q` of sorted `scores`, between the two nearest
// places when it falls between them.
double quantile(const std::vector<float>& scores, double q) {
    const double place = q * static_cast<double>(scores.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(place));
    const std::size_t above = std::min(below + 1, scores.size() - 1);
    const double fraction = place - static_cast<double>(below);
    const double low = scores[below];
    const double high = scores[above];
    return fraction == 0.0 ? low : low + (high - low) * fraction;
}

template <typename Number> std::string shortest(Number value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string thresholdName(double threshold) {
    return shortest(threshold);
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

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

std::string percent(double share) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%.1f%%", share * 100.0);
    return text;
}

} // namespace

bool parseThresholds(const std::string& text, std::vector<double>& thresholds, std::string& error) {
    thresholds.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double value = 0.0;
        const auto [end, problem] = std::from_chars(item.data(), item.data() + item.size(), value,
                                                    std::chars_format::fixed);
        if (item.empty() || problem != std::errc() || end != item.data() + item.size() ||
            !std::isfinite(value) || value < 0.0 || item[0] == '-') {
            error = "'" + item +
                    "' is not a score threshold (a number of at least 0, such as 1 or 0.5)";
            return false;
        }
        if (std::find(thresholds.begin(), thresholds.end(), value) == thresholds.end())
            thresholds.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(thresholds.begin(), thresholds.end());
    return true;
}

bool summarizeSweep(const std::vector<SweepFile>& files, const std::vector<double>& thresholds,
                    SweepSummary& summary, std::string& error) {
    summary = SweepSummary{};
    summary.thresholds = thresholds;
    std::sort(summary.thresholds.begin(), summary.thresholds.end());
    summary.thresholds.erase(std::unique(summary.thresholds.begin(), summary.thresholds.end()),
                             summary.thresholds.end());
    if (files.empty()) {
        error = "no results file";
        return false;
    }
    summary.header = files.front().header;
    const nlohmann::ordered_json first = sweepHeader(files.front());
    std::unordered_map<std::uint32_t, const std::string*> owner; // seed -> its file
    for (const SweepFile& file : files) {
        std::string difference;
        if (!sameExperiment(first, sweepHeader(file), difference)) {
            error = "'" + files.front().path + "' and '" + file.path +
                    "' are not of the same experiment: " + difference;
            return false;
        }
        for (const SeedResult& seed : file.seeds) {
            const auto [it, added] = owner.emplace(seed.seed, &file.path);
            if (!added) {
                error = "seed " + std::to_string(seed.seed) + " is in '" + *it->second +
                        "' and in '" + file.path + "'; each seed may be summarised once";
                return false;
            }
        }
    }
    summary.seeds = owner.size();
    if (summary.seeds == 0) {
        error = "no whole seed in the results";
        return false;
    }

    const std::size_t stages = files.front().best.size();
    std::vector<float> scores;
    scores.reserve(owner.size());
    for (std::size_t i = 0; i < stages; ++i) {
        scores.clear();
        StageSpread spread;
        std::int64_t attempts = 0; // a whole sum: the same in any order
        for (const SweepFile& file : files) {
            for (const SeedResult& seed : file.seeds) {
                scores.push_back(seed.stages[i].score);
                attempts += seed.stages[i].attempts;
            }
            const StageBest& best = file.best[i];
            if (best.found && (!spread.best.found || best.score < spread.best.score ||
                               (best.score == spread.best.score && best.seed < spread.best.seed)))
                spread.best = best;
        }
        std::sort(scores.begin(), scores.end());
        spread.stageSize = static_cast<int>(i + 1) * STAGE_SIZE_STEP;
        spread.seeds = scores.size();
        spread.min = scores.front();
        spread.max = scores.back();
        spread.lowerQuartile = quantile(scores, 0.25);
        spread.median = quantile(scores, 0.5);
        spread.upperQuartile = quantile(scores, 0.75);
        double sum = 0.0;
        for (float score : scores)
            sum += score;
        const auto count = static_cast<double>(scores.size());
        spread.mean = sum / count;
        const auto exact = std::count(scores.begin(), scores.end(), 0.0f);
        spread.exactShare = static_cast<double>(exact) / count;
        spread.meanAttempts = static_cast<double>(attempts) / count;
        for (double threshold : summary.thresholds) {
            const auto below = std::lower_bound(scores.begin(), scores.end(), threshold,
                                                [](float s, double t) { return s < t; }) -
                               scores.begin();
            spread.belowShare.push_back(static_cast<double>(below) / count);
        }
        summary.stages.push_back(std::move(spread));
    }
    return true;
}

bool summarizeSweepFiles(const std::vector<std::string>& paths,
                         const std::vector<double>& thresholds, SweepSummary& summary,
                         std::string& error, std::FILE* notes) {
    std::vector<SweepFile> files(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!readSweepFile(paths[i], files[i], error)) return false;
        if (files[i].tailLine != 0 && notes != nullptr)
            (void)std::fprintf(notes,
                               "tolvane: %s: line %d: an incomplete seed at the end is left out "
                               "(tolvane sweep --resume completes it)\n",
                               paths[i].c_str(), files[i].tailLine);
    }
    return summarizeSweep(files, thresholds, summary, error);
}

std::string summaryTable(const SweepSummary& summary) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head{"stage", "seeds", "min", "median", "mean", "max", "exact"};
    for (double threshold : summary.thresholds)
        head.push_back("below " + thresholdName(threshold));
    head.emplace_back("attempts");
    head.emplace_back("best seed");
    const bool effective = !summary.stages.empty() && summary.stages.front().bestEffectiveSize >= 0;
    if (effective) head.emplace_back("effective");
    rows.push_back(head);
    for (const StageSpread& s : summary.stages) {
        std::vector<std::string> row{std::to_string(s.stageSize),
                                     std::to_string(s.seeds),
                                     fixed(s.min),
                                     fixed(s.median),
                                     fixed(s.mean),
                                     fixed(s.max),
                                     percent(s.exactShare)};
        for (double share : s.belowShare)
            row.push_back(percent(share));
        row.push_back(fixedOne(s.meanAttempts));
        row.push_back(std::to_string(s.best.seed));
        if (effective) row.push_back(std::to_string(s.bestEffectiveSize));
        rows.push_back(row);
    }
    std::vector<std::size_t> widths(head.size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text += "  ";
            text += std::string(widths[c] - row[c].size(), ' ') + row[c];
        }
        text += '\n';
    }
    for (const StageSpread& s : summary.stages)
        text += "\nstage " + std::to_string(s.stageSize) + ": best seed " +
                std::to_string(s.best.seed) + ", score " + fixed(s.best.score) + "\n" +
                s.best.listing;
    return text;
}

std::string summaryCsv(const SweepSummary& summary) {
    std::string text = "stage,seeds,min,lower_quartile,median,upper_quartile,mean,max,exact_share";
    auto field = [&text](const std::string& value) {
        text += ',';
        text += value;
    };
    for (double threshold : summary.thresholds)
        field("below_" + thresholdName(threshold) + "_share");
    const bool effective = !summary.stages.empty() && summary.stages.front().bestEffectiveSize >= 0;
    text += ",mean_attempts,best_seed,best_score,best_listing";
    text += effective ? ",best_effective_instruction_count\r\n" : "\r\n";
    for (const StageSpread& s : summary.stages) {
        text += std::to_string(s.stageSize);
        field(std::to_string(s.seeds));
        for (const std::string& value :
             {shortest(s.min), shortest(s.lowerQuartile), shortest(s.median),
              shortest(s.upperQuartile), shortest(s.mean), shortest(s.max), shortest(s.exactShare)})
            field(value);
        for (double share : s.belowShare)
            field(shortest(share));
        field(shortest(s.meanAttempts));
        field(std::to_string(s.best.seed));
        field(shortest(s.best.score));
        field(csvField(s.best.listing));
        if (effective) field(std::to_string(s.bestEffectiveSize));
        text += "\r\n";
    }
    return text;
}

} // namespace tolvane
