/*
 * Writes a sweep's results as lines of JSON: one for the sweep itself, then one per stage of each
 * seed. Both kinds pass through the same helper, which ends each with a newline, so the returned
 * texts can be appended to a file as they are. A "record" key comes first in each line and tells
 * the two kinds apart.
 */
#include "sweep/sweep_record.hpp"

#include <cmath>
#include <span>

#include "experiment/program_json.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

std::string line(const Json& record) {
    return jsonLine(record) + "\n";
}

} // namespace

// The JSON type keeps keys in the order of insertion, so the order written here is the order in
// the file. Renaming or moving a key changes the text of the record, and with it any comparison
// with lines written earlier.
Json settingsJson(const ExperimentSettings& settings) {
    const GenerationSettings& g = settings.generation;
    Json generation = {{"if", g.ifShare},
                       {"assign", g.assignShare},
                       {"w", g.wShare},
                       {"x", g.xShare},
                       {"y", g.yShare},
                       {"z", g.zShare},
                       {"eq", g.eqShare},
                       {"gt", g.gtShare},
                       {"lt", g.ltShare},
                       {"ne", g.neShare},
                       {"expression_length", g.expressionLength},
                       {"x_symbols", g.xSymbolShare},
                       {"parentheses", g.parenShare},
                       {"digits", g.digitShare}};
    return Json{{"inputs", settings.inputSeries},        {"outputs", settings.outputSeries},
                {"attempts", settings.attemptsPerStage}, {"stages", settings.stages},
                {"step_limit", settings.stepLimit},      {"generation", std::move(generation)}};
}

std::string sweepRecordLine(const ExperimentSettings& settings, const SeedList& seeds,
                            const Shard& shard) {
    return line(Json{{"record", "sweep"},
                     {"version", TOLVANE_VERSION},
                     {"settings", settingsJson(settings)},
                     {"seeds", seeds.text()},
                     {"shard", std::to_string(shard.index) + "/" + std::to_string(shard.count)}});
}

// `stages` must point to at least `count` outcomes; a count of 0 gives an empty text. The lines of
// a seed come back as one string, so a caller can write them in one go.
std::string seedRecordLines(const StageOutcome* stages, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const StageOutcome& s = stages[i];
        // The program's instructions start at slot 1, so slot 0 is left out: with a count of 3,
        // slots 1 to 3 are written. Seconds are scaled, rounded and scaled back, which makes
        // 0.12345678 into 0.123457.
        text += line(Json{
            {"record", "stage"},
            {"seed", s.seed},
            {"stage", s.stageSize},
            {"score", scoreJson(s.bestScore)},
            {"attempt", s.bestAttempt},
            {"improvements", s.improvements},
            {"attempts", s.attempts},
            {"instructions", programJson(std::span(s.best.instructions)
                                             .subspan(1, static_cast<std::size_t>(s.best.count)))},
            {"listing", s.listing},
            // Microseconds are plenty and keep the lines short.
            {"seconds", std::round(s.seconds * 1e6) / 1e6}});
    }
    return text;
}

} // namespace tolvane
