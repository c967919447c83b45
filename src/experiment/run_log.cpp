/*
 * Turns the events of a run into lines of JSON and appends them to a log file. Each handler builds
 * one object and passes it as text to record(), which RunLog implements as a single append. The
 * settings and the stage seed are remembered from earlier events for later records, so the
 * handlers rely on events coming in report order.
 */
#include "experiment/run_log.hpp"

#include <cstdio>
#include <ctime>

#include "experiment/run_experiment.hpp"
#include "experiment/version.hpp"
#include "records/record_json.hpp"

namespace tolvane {

namespace {

using Json = nlohmann::ordered_json;

} // namespace

// Call it before the run: a failure kept here also makes record() drop every line.
std::optional<Failure> RunLog::open() {
    // The log is this run's alone: a second run on it is refused at once.
    failure_ = file_.claim();
    return failure_;
}

void RunLog::record(const std::string& line) {
    // The first failure stays, and no later line is written after a gap.
    if (failure_) return;
    // The line feed joins the text first, so that both go out in one append.
    const std::string text = line + '\n';
    failure_ = file_.append(text.data(), text.size());
}

void RunRecords::runStart(const RunStartEvent& event) {
    // Points at the caller's settings, which must live until runEnd() has used them.
    settings_ = &event.settings;
    Json json = recordJson("run_start");
    json["version"] = tolvane::version();
    json["time"] = utcTime(event.startTime);
    json["seed_source"] = event.seedSource == SeedSource::Clock     ? "clock"
                          : event.seedSource == SeedSource::OneSeed ? "seed"
                                                                    : "per_stage";
    // The optional may be read here because OneSeed means a seed was given; with Clock neither
    // seed key is written.
    if (event.seedSource == SeedSource::OneSeed) json["seed"] = *event.options.seed;
    if (event.seedSource == SeedSource::PerStage) json["seeds"] = event.options.stageSeeds;
    json["jobs"] = event.options.jobs;
    json["report"] = event.options.reportPath;
    json["settings"] = settingsJson(event.settings);
    record(jsonLine(json));
}

void RunRecords::stageStart(int stageSize, std::uint32_t seed) {
    // Events come in report order: the stage's improvements follow its start.
    stageSeed_ = seed;
    Json json = recordJson("stage_start");
    json["stage"] = stageSize;
    json["seed"] = seed;
    record(jsonLine(json));
}

void RunRecords::improvement(const ImprovementEvent& event) {
    Json json = recordJson("improvement");
    json["stage"] = event.stageSize;
    json["seed"] = stageSeed_;
    json["attempt"] = event.attempt;
    json["score"] = scoreJson(event.score);
    json["score_text"] = scoreText(event.score);
    json["instruction_count"] = event.instructions.size();
    json["instructions"] = programJson(event.instructions);
    json["listing"] = event.listing;
    record(jsonLine(json));
}

void RunRecords::stageEnd(const StageOutcome& summary) {
    Json json = recordJson("stage_end");
    json["stage"] = summary.stageSize;
    json["seed"] = summary.seed;
    json["score"] = scoreJson(summary.bestScore);
    json["score_text"] = scoreText(summary.bestScore);
    json["attempt"] = summary.bestAttempt;
    json["attempts"] = summary.attempts;
    json["improvements"] = summary.improvements;
    json["seconds"] = summary.seconds;
    record(jsonLine(json));
}

void RunRecords::runEnd(const ExperimentResult& result) {
    // A failure outranks a signal: a run with both is "failed" and carries the failure's message,
    // without the stop's place.
    const bool stopped = !result.failure && result.stopSignal != 0;
    Json json = recordJson("run_end");
    json["time"] = utcTime(std::chrono::system_clock::now());
    json["status"] = result.failure ? "failed" : stopped ? "stopped" : "complete";
    if (result.failure) json["reason"] = result.failure->message;
    if (stopped) {
        // Without an earlier runStart() the reason is left out, but the signal and the place are
        // still recorded.
        if (settings_ != nullptr) json["reason"] = describeStop(result, *settings_);
        json["signal"] = result.stopSignal;
        json["stage"] = result.stoppedStage;
        json["attempt"] = result.stoppedAttempt;
    }
    record(jsonLine(json));
}

} // namespace tolvane
