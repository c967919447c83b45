#include "records/stage_record.hpp"

#include <cmath>
#include <ctime>
#include <span>
#include <string_view>

#include "records/record_json.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

std::string line(const Json& record) {
    return jsonLine(record) + "\n";
}

// [[attempt, score], ...]: pairs, which keep a record of dozens of them short.
Json trajectoryJson(const std::vector<Improvement>& trajectory) {
    Json pairs = Json::array();
    for (const Improvement& step : trajectory)
        pairs.push_back(Json::array({step.attempt, scoreJson(step.score)}));
    return pairs;
}

} // namespace

std::string sweepSettingsPath(const std::string& resultsPath) {
    constexpr std::string_view ENDING = ".jsonl";
    const std::string_view path = resultsPath;
    const bool ends = path.size() > ENDING.size() &&
                      path.substr(path.size() - ENDING.size()) == ENDING &&
                      path[path.size() - ENDING.size() - 1] != '/';
    return std::string(ends ? path.substr(0, path.size() - ENDING.size()) : path) + ".sweep.json";
}

std::string sweepRecordLine(const std::string& version, const ExperimentSettings& settings,
                            const SeedList& seeds, const Shard& shard) {
    Json record = recordJson("sweep");
    record["version"] = version;
    record["settings"] = settingsJson(settings);
    record["seeds"] = seeds.text();
    record["shard"] = std::to_string(shard.index) + "/" + std::to_string(shard.count);
    return line(record);
}

std::string seedRecordLines(const StageRecord* stages, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const StageRecord& r = stages[i];
        const StageOutcome& s = r.outcome;
        Json record = recordJson("stage");
        record["seed"] = s.seed;
        record["stage"] = s.stageSize;
        record["score"] = scoreJson(s.bestScore);
        record["score_text"] = scoreText(s.bestScore);
        record["attempt"] = s.bestAttempt;
        record["improvements"] = s.improvements;
        record["attempts"] = s.attempts;
        record["trajectory"] = trajectoryJson(r.trajectory);
        record["instruction_count"] = r.instructions.size();
        record["instructions"] = programJson(r.instructions);
        record["listing"] = r.listing;
        // Microseconds are plenty and keep the lines short.
        record["seconds"] = std::round(s.seconds * 1e6) / 1e6;
        text += line(record);
    }
    return text;
}

std::string sweepStartLine(const std::string& version, const ExperimentSettings& settings,
                           const SeedList& seeds, const Shard& shard, int jobs,
                           const std::string& output, const std::string& reportsFolder) {
    Json record = recordJson("sweep_start");
    record["version"] = version;
    record["time"] = utcTime(std::chrono::system_clock::now());
    record["settings"] = settingsJson(settings);
    record["seeds"] = seeds.text();
    record["shard"] = std::to_string(shard.index) + "/" + std::to_string(shard.count);
    record["jobs"] = jobs;
    record["output"] = output;
    if (!reportsFolder.empty()) record["reports"] = reportsFolder;
    return line(record);
}

std::string seedEndLine(std::uint32_t seed, const std::string& report, double seconds) {
    Json record = recordJson("seed_end");
    record["seed"] = seed;
    if (!report.empty()) record["report"] = report;
    record["seconds"] = std::round(seconds * 1e6) / 1e6;
    return line(record);
}

std::string sweepEndLine(const char* status, const std::string& reason, int signal,
                         std::uint64_t ran, std::uint64_t skipped) {
    Json record = recordJson("sweep_end");
    record["time"] = utcTime(std::chrono::system_clock::now());
    record["status"] = status;
    if (!reason.empty()) record["reason"] = reason;
    if (signal != 0) record["signal"] = signal;
    record["ran"] = ran;
    record["skipped"] = skipped;
    return line(record);
}

} // namespace tolvane
