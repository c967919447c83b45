/*
 * Turns instructions, whole programs and run settings into JSON, and JSON into single lines of
 * text. programJson numbers the instructions and hands each to instructionJson, which stores the
 * separate fields and adds the readable line from instructionText. The objects are ordered_json,
 * so keys come out in the order the code inserts them. No function keeps state between calls.
 */
#include "experiment/program_json.hpp"

#include <cstdio>
#include <string>

namespace tolvane {

using Json = nlohmann::ordered_json;

Json recordJson(const char* kind) {
    return Json{{"record", kind}, {"format_version", FORMAT_VERSION}};
}

// Any kind but 'I' is written as an assignment. With kind 'I', variable Y, comparison '<', input
// variable W, expression "x+3" and target 2 the result is "if( Y < W+3 ) goto 2;".
std::string instructionText(const Instruction& instruction) {
    std::string expression;
    // The expression symbol x, in either case, is written as its variable.
    for (const char* p = instruction.expression; *p != '\0'; ++p)
        expression += *p == 'x' || *p == 'X' ? instruction.inputVariable : *p;
    if (instruction.kind == 'I')
        return std::string("if( ") + instruction.variable + ' ' + instruction.comparison + ' ' +
               expression + " ) goto " + std::to_string(instruction.jumpTarget) + ';';
    return std::string(1, instruction.variable) + " = " + expression + ';';
}

Json instructionJson(const Instruction& instruction, int number) {
    const bool jump = instruction.kind == 'I';
    // Single characters are wrapped in strings because a bare char would become a JSON number.
    Json json = {
        {"number", number},
        {"kind", jump ? "jump" : "assign"},
        {"variable", std::string(1, instruction.variable)},
    };
    // An assignment has no comparison or jump_target key at all, rather than a null one.
    if (jump) json["comparison"] = std::string(1, instruction.comparison);
    json["input_variable"] = std::string(1, instruction.inputVariable);
    json["expression"] = std::string(instruction.expression);
    if (jump) json["jump_target"] = instruction.jumpTarget;
    json["text"] = instructionText(instruction);
    return json;
}

Json programJson(std::span<const Instruction> instructions) {
    // Starting from an explicit array makes an empty program [] instead of null.
    Json array = Json::array();
    // Numbers start at 1, as jump targets do.
    int number = 0;
    for (const Instruction& instruction : instructions)
        array.push_back(instructionJson(instruction, ++number));
    return array;
}

Json settingsJson(const ExperimentSettings& settings) {
    const GenerationSettings& g = settings.generation;
    Json json{{"inputs", settings.inputSeries},
              {"outputs", settings.outputSeries},
              {"attempts", settings.attemptsPerStage},
              {"stages", settings.stages},
              {"step_limit", settings.stepLimit},
              {"generation",
               {{"if_share", g.ifShare},
                {"assign_share", g.assignShare},
                {"w_share", g.wShare},
                {"x_share", g.xShare},
                {"y_share", g.yShare},
                {"z_share", g.zShare},
                {"eq_share", g.eqShare},
                {"gt_share", g.gtShare},
                {"lt_share", g.ltShare},
                {"ne_share", g.neShare},
                {"expression_length", g.expressionLength},
                {"x_symbol_share", g.xSymbolShare},
                {"paren_share", g.parenShare},
                {"digit_share", g.digitShare}}}};
    // Only when given: the settings of a run without it stay as they were.
    if (settings.stopAt) json["stop_at"] = *settings.stopAt;
    return json;
}

std::string scoreText(float score) {
    // Large enough for any float: the longest finite text has a sign, 39 digits, a point and 6
    // decimals, 47 characters.
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%f", static_cast<double>(score));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// An indent of -1 puts everything on one line, and line feeds inside strings are escaped.
std::string jsonLine(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace tolvane
