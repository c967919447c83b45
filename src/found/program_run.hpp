#pragma once
// Running one program on chosen inputs by the plain interpreter's rules, with
// what each run did: its Y, the instructions it executed and the penalty that
// ended it, if any.

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/instruction.hpp"
#include "program/program.hpp"

namespace tolvane {

// Why a run returned PENALTY. A failed evaluation is a division by zero (or an
// expression beyond the compiled record's capacity, which fails the same way).
enum class Penalty : std::uint8_t { None, DivisionByZero, Range, StepLimit };

// "none", "division_by_zero", "range", "step_limit".
const char* penaltyName(Penalty penalty);

struct RunOutcome {
    float y = 0.0f; // the final Y, or PENALTY
    int steps = 0;  // instructions executed, the one that failed included
    Penalty penalty = Penalty::None;
};

// A compiled program of `instructions` (numbered from 1) with `stepLimit`.
std::unique_ptr<Program> compiledProgram(const std::vector<Instruction>& instructions,
                                         int stepLimit);

// Runs the compiled `program` for one input as Program::run does (the same
// interpreter over the records' plain evaluation), noting steps and penalty.
RunOutcome runOutcome(Program& program, float input);

// The run of every input, in order.
std::vector<RunOutcome> runOutcomes(Program& program, const std::vector<float>& inputs);

// One term of a score and the sum so far, as the search adds them: |Y - expected|
// in double, the sum rounded to float after every term.
inline float addScoreTerm(float score, float y, double expected) {
    return static_cast<float>(score + std::fabs(static_cast<double>(y) - expected));
}

// A whole number in full ("%.0f", below 10^15 in size); any other value the
// shortest text "%.Ng" (N from 1 to 9) that reads back, through strtod and a
// rounding to float, as `value`. The exported C and Python programs
// print their numbers the same way, so their output matches evaluate's.
std::string floatText(float value);

} // namespace tolvane
