#include "experiment/program_json.hpp"

#include <string>

namespace tolvane {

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

nlohmann::ordered_json instructionJson(const Instruction& instruction, int number) {
    nlohmann::ordered_json json = {
        {"number", number},
        {"kind", std::string(1, instruction.kind)},
        {"variable", std::string(1, instruction.variable)},
    };
    if (instruction.kind == 'I') json["comparison"] = std::string(1, instruction.comparison);
    json["inputVariable"] = std::string(1, instruction.inputVariable);
    json["expression"] = std::string(instruction.expression);
    if (instruction.kind == 'I') json["jumpTarget"] = instruction.jumpTarget;
    json["text"] = instructionText(instruction);
    return json;
}

nlohmann::ordered_json programJson(std::span<const Instruction> instructions) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    int number = 0;
    for (const Instruction& instruction : instructions)
        array.push_back(instructionJson(instruction, ++number));
    return array;
}

std::string jsonLine(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace tolvane
