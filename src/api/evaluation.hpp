#pragma once
// One found program run on any inputs: what `evaluate` asks (the program, its
// step limit, the inputs and the outputs to score against) and what it gives,
// one column per figure, so that a million inputs cost a few bytes each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "found/program_pick.hpp"
#include "found/program_run.hpp"
#include "model/failure.hpp"

namespace tolvane {

struct EvaluationRequest {
    ProgramChoice program;
    // In place of the step limit the program ran with.
    std::optional<int> stepLimit;
    // The inputs; without them, the run's series, scored against its outputs.
    std::optional<std::vector<double>> inputs;
    // Outputs to score against, one per input.
    std::optional<std::vector<double>> outputs;
};

struct Evaluation {
    PickedProgram picked; // its origin names a --step-limit that replaced its own
    bool scored = false;  // against outputs: expected, error and score are filled
    std::vector<float> inputs;
    std::vector<float> y;
    std::vector<std::int32_t> steps;
    std::vector<Penalty> penalties;
    std::vector<double> expected;
    std::vector<double> error; // |y - expected|, in double
    std::vector<float> score;  // the score so far, as the search sums it

    std::size_t size() const { return inputs.size(); }
    // The score over every input (0 for none).
    float total() const { return score.empty() ? 0.0f : score.back(); }
};

// Picks the program and runs it on every input. Fails (exit status 2) as
// pickProgram does, and when the outputs are not one per input.
Result<Evaluation> evaluateProgram(const EvaluationRequest& request);
// The same for a program already picked (the request's program and step
// limit are not looked at).
Result<Evaluation> evaluateProgram(PickedProgram chosen, const EvaluationRequest& request);

// The values of a list such as "1..50,0.5" for `option` ("--inputs"), as
// parseValueList reads them; its failure names the option.
Result<std::vector<double>> readValueList(const char* option, const std::string& text);

// The program `choice` names, run with `stepLimit` when given (its origin
// then says so). Fails (exit status 2) as pickProgram does.
Result<PickedProgram> pickProgramWith(const ProgramChoice& choice, std::optional<int> stepLimit);

} // namespace tolvane
