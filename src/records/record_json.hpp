#pragma once
// The JSON forms shared by every record the tool writes as data (the run log,
// a sweep's results, the exports): programs, the experiment's settings and
// scores. docs/data-format.md describes them; docs/schema/ holds their schemas.

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "model/experiment.hpp"
#include "model/failure.hpp"
#include "model/instruction.hpp"

namespace tolvane {

// The version of the data format, in every record's "format_version".
constexpr int FORMAT_VERSION = 1;

// A record's "time": ISO 8601 in UTC, to the second ("2026-12-21T10:30:00Z").
std::string utcTime(std::chrono::system_clock::time_point time);

// The start of every record: {"record": kind, "format_version": version}.
nlohmann::ordered_json recordJson(const char* kind, int version = FORMAT_VERSION);

// One instruction numbered `number`: {"number", "kind", "variable",
// "input_variable", "expression", "text"}, and for kind "jump" also
// "comparison" and "jump_target" ("assign" otherwise). "expression" is the
// stored text over x; "text" is the line as the listing writes it, without
// its number ("Y = X+3;").
nlohmann::ordered_json instructionJson(const Instruction& instruction, int number);

// Instructions 1 to count, given in order, as an array of instructionJson.
nlohmann::ordered_json programJson(std::span<const Instruction> instructions);

// The listing's line of one instruction, without its number and line feed.
std::string instructionText(const Instruction& instruction);

// What the experiment is: series, attempts, stages, step limit and generation
// shares, the same object in the run log and a sweep's settings record. How
// one run is made (seed, report, jobs, progress) is no part of it.
nlohmann::ordered_json settingsJson(const ExperimentSettings& settings);

// The experiment that settingsJson wrote `json` for. Fails (exit status 2),
// naming the field, when a field is missing, of another type, or holds a value
// no run takes (the checks of the command line's options).
Result<ExperimentSettings> settingsFromJson(const nlohmann::ordered_json& json);

// A 32-bit score as the double of the same value, which the JSON writer prints
// in the shortest form that reads back as that double: a reader that parses a
// double has the float's value exactly.
inline double scoreJson(float score) {
    return static_cast<double>(score);
}

// A 32-bit score as JSON number text in few digits: the shortest decimal that
// reads back as the same float, a whole number without a point ("163",
// "84.666664" for the float 84.66666412...). The reader parses a double and
// rounds it to float; where that double rounding misses the float (the float
// 0x15ae43fd, whose shortest decimal 7.038531e-26 reads as the double halfway
// between it and the float above, which the halfway case then rounds to),
// the shortest decimal of the score's exact double is written instead.
std::string shortScoreText(float score);

// A score as the report prints it, with six decimals ("%f").
std::string scoreText(float score);

// One line of JSON; bytes that are not UTF-8 become U+FFFD instead of failing.
std::string jsonLine(const nlohmann::ordered_json& value);

} // namespace tolvane
