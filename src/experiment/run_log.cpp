#include "experiment/run_log.hpp"

#include <cstdio>
#include <ctime>

#include "experiment/program_json.hpp"
#include "experiment/run_experiment.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

// The time as ISO 8601 in UTC, to the second.
std::string utcTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&seconds, &parts) != nullptr)
        (void)std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A score as the report prints it ("%f").
std::string scoreText(float score) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

Json settingsJson(const ExperimentSettings& settings, const RunOptions& options) {
    const GenerationSettings& g = settings.generation;
    return {
        {"inputs", settings.inputSeries},
        {"outputs", settings.outputSeries},
        {"attempts", settings.attemptsPerStage},
        {"stepLimit", settings.stepLimit},
        {"stages", settings.stages},
        {"jobs", options.jobs},
        {"report", options.reportPath},
        {"generation",
         {{"ifShare", g.ifShare},
          {"assignShare", g.assignShare},
          {"wShare", g.wShare},
          {"xShare", g.xShare},
          {"yShare", g.yShare},
          {"zShare", g.zShare},
          {"eqShare", g.eqShare},
          {"gtShare", g.gtShare},
          {"ltShare", g.ltShare},
          {"neShare", g.neShare},
          {"expressionLength", g.expressionLength},
          {"xSymbolShare", g.xSymbolShare},
          {"parenShare", g.parenShare},
          {"digitShare", g.digitShare}}},
    };
}

} // namespace

bool RunLog::open() {
    // An empty append opens (creating) and closes the file, as every line will.
    failed_ = !file_.append("", 0);
    return !failed_;
}

void RunLog::write(const std::string& line) {
    if (failed_) return;
    const std::string text = line + '\n';
    failed_ = !file_.append(text.data(), text.size());
}

void RunLog::runStart(const RunStartEvent& event) {
    settings_ = &event.settings;
    Json json = {
        {"event", "run-start"},
        {"version", TOLVANE_VERSION},
        {"time", utcTime(event.startTime)},
        {"seedSource", seedSourceName(event.seedSource)},
    };
    if (event.seedSource == SeedSource::OneSeed) json["seed"] = *event.options.seed;
    if (event.seedSource == SeedSource::PerStage) json["seeds"] = event.options.stageSeeds;
    json["settings"] = settingsJson(event.settings, event.options);
    write(jsonLine(json));
}

void RunLog::stageStart(int stageSize, std::uint32_t seed) {
    write(jsonLine(Json{{"event", "stage-start"}, {"stage", stageSize}, {"seed", seed}}));
}

void RunLog::improvement(const ImprovementEvent& event) {
    write(jsonLine(Json{
        {"event", "improvement"},
        {"stage", event.stageSize},
        {"attempt", event.attempt},
        {"score", event.score},
        {"scoreText", scoreText(event.score)},
        {"instructionCount", event.instructions.size()},
        {"instructions", programJson(event.instructions)},
        {"listing", event.listing},
    }));
}

void RunLog::stageEnd(const StageSummary& summary) {
    write(jsonLine(Json{
        {"event", "stage-end"},
        {"stage", summary.stageSize},
        {"seed", summary.seed},
        {"score", summary.bestScore},
        {"scoreText", scoreText(summary.bestScore)},
        {"attempt", summary.lastImprovementAttempt},
        {"attempts", summary.attempts},
        {"improvements", summary.improvements},
        {"seconds", summary.seconds},
    }));
}

void RunLog::runEnd(const ExperimentResult& result) {
    const bool stopped = result.ok && result.stopSignal != 0;
    Json json = {
        {"event", "run-end"},
        {"time", utcTime(std::chrono::system_clock::now())},
        {"status", !result.ok ? "failed"
                   : stopped  ? "stopped"
                              : "complete"},
    };
    if (!result.ok) json["reason"] = result.error;
    if (stopped) {
        if (settings_ != nullptr) json["reason"] = describeStop(result, *settings_);
        json["signal"] = result.stopSignal;
        json["stage"] = result.stoppedStage;
        json["attempt"] = result.stoppedAttempt;
    }
    write(jsonLine(json));
}

} // namespace tolvane
