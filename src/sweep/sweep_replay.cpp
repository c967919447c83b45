#include "sweep/sweep_replay.hpp"

#include <charconv>
#include <filesystem>

#include "experiment/version.hpp"
#include "records/record_json.hpp"
#include "records/sweep_file.hpp"

namespace tolvane {

namespace {

// The seed of a report's file name "seed-S.txt".
std::optional<std::uint32_t> seedOfName(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::uint32_t seed = 0;
    if (name.size() <= 9 || name.rfind("seed-", 0) != 0) return std::nullopt;
    const char* end = name.data() + name.size() - 4;
    if (std::from_chars(name.data() + 5, end, seed).ptr != end ||
        name != "seed-" + std::to_string(seed) + ".txt")
        return std::nullopt;
    return seed;
}

} // namespace

Result<ReplayPlan> replayFromSweep(const std::string& resultsPath, const std::string& reportPath,
                                   std::optional<std::uint32_t> seed) {
    if (!seed) seed = seedOfName(reportPath);
    if (!seed)
        return Failure::usage("'" + reportPath +
                              "' is not named as a sweep names a seed's report (seed-S.txt): "
                              "give its seed with --seed");
    SweepFile file;
    if (auto failure = readSweepFile(resultsPath, file)) return *failure;
    bool whole = false;
    for (const SeedResult& result : file.seeds)
        whole |= result.seed == *seed;
    if (!whole)
        return Failure::usage(resultsPath + ": no whole record of seed " + std::to_string(*seed) +
                              ": the sweep did not finish it");
    const auto header = sweepHeader(file);
    const auto settingsField = header.find("settings");
    if (settingsField == header.end())
        return Failure::usage(resultsPath + ": the sweep record has no settings");
    Result<ExperimentSettings> settings = settingsFromJson(*settingsField);
    if (!settings) return Failure::usage(resultsPath + ": " + settings.failure().message);
    ReplayPlan plan;
    plan.source = resultsPath;
    if (const auto version = header.find("version");
        version != header.end() && version->is_string() &&
        version->get<std::string>() != tolvane::version())
        plan.notes.push_back(versionNote(resultsPath, version->get<std::string>()));
    ReplayRun& run = plan.runs.emplace_back();
    run.settings = *settings;
    run.options.reportPath.clear();
    run.options.seed = *seed;
    run.complete = true;
    run.origin = "seed " + std::to_string(*seed) + " of " + resultsPath;
    return plan;
}

} // namespace tolvane
