#pragma once
// The JSON form of instructions and programs, shared by everything that writes
// programs as data.

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "model/instruction.hpp"

namespace tolvane {

// One instruction numbered `number`: {"number", "kind", "variable",
// "inputVariable", "expression", "text"}, and for kind "I" also "comparison" and
// "jumpTarget". "expression" is the stored text over x; "text" is the line as
// the listing writes it, without its number ("Y = X+3;").
nlohmann::ordered_json instructionJson(const Instruction& instruction, int number);

// Instructions 1 to count, given in order, as an array of instructionJson.
nlohmann::ordered_json programJson(std::span<const Instruction> instructions);

// The listing's line of one instruction, without its number and line feed.
std::string instructionText(const Instruction& instruction);

// One line of JSON; bytes that are not UTF-8 become U+FFFD instead of failing.
std::string jsonLine(const nlohmann::ordered_json& value);

} // namespace tolvane
