#include "sweep/sweep_record.hpp"

namespace tolvane {

using Json = nlohmann::ordered_json;

namespace {

// Texts of the program are ASCII; a byte that is not valid UTF-8 in a series
// text given on the command line is replaced rather than refused.
std::string line(const Json& record) {
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace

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

Json instructionsJson(const BestCopy& program) {
    Json list = Json::array();
    for (int k = 1; k <= program.count; ++k) {
        const Instruction& instruction = program.instructions[k];
        Json one = {{"number", k},
                    {"kind", std::string(1, instruction.kind)},
                    {"variable", std::string(1, instruction.variable)}};
        if (instruction.kind == 'I') one["comparison"] = std::string(1, instruction.comparison);
        one["input"] = std::string(1, instruction.inputVariable);
        one["expression"] = instruction.expression;
        if (instruction.kind == 'I') one["target"] = instruction.jumpTarget;
        list.push_back(std::move(one));
    }
    return list;
}

std::string sweepRecordLine(const ExperimentSettings& settings, const SeedList& seeds,
                            const Shard& shard) {
    return line(Json{{"record", "sweep"},
                     {"version", TOLVANE_VERSION},
                     {"settings", settingsJson(settings)},
                     {"seeds", seeds.text()},
                     {"shard", std::to_string(shard.index) + "/" + std::to_string(shard.count)}});
}

std::string seedRecordLines(const StageOutcome* stages, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const StageOutcome& s = stages[i];
        text += line(Json{{"record", "stage"},
                          {"seed", s.seed},
                          {"stage", s.stageSize},
                          {"score", scoreJson(s.bestScore)},
                          {"attempt", s.bestAttempt},
                          {"improvements", s.improvements},
                          {"attempts", s.attempts},
                          {"instructions", instructionsJson(s.best)},
                          {"listing", s.listing},
                          {"seconds", s.seconds}});
    }
    return text;
}

} // namespace tolvane
