/*
 * Runs a picked program on a column of inputs and gathers the results in parallel vectors, where
 * index i in one belongs to index i in the others. The overload that takes only a request picks
 * the program and passes it to the other, which settles the inputs and expected outputs, checks
 * that they pair up, then compiles once and runs.
 */
#include "api/evaluation.hpp"

#include <cmath>
#include <string>

#include "program/program.hpp"
#include "program/value_list.hpp"

namespace tolvane {

Result<std::vector<double>> readValueList(const char* option, const std::string& text) {
    Result<std::vector<double>> list = parseValueList(text);
    if (!list)
        return Failure{std::string(option) + ": " + list.failure().message, list.failure().status};
    return list;
}

Result<PickedProgram> pickProgramWith(const ProgramChoice& choice, std::optional<int> stepLimit) {
    Result<PickedProgram> picked = pickProgram(choice);
    // The limit must be replaced before evaluateProgram, which compiles with picked.stepLimit.
    if (picked && stepLimit) {
        picked->stepLimit = *stepLimit;
        picked->origin += " (run here with --step-limit " + std::to_string(*stepLimit) + ")";
    }
    return picked;
}

Result<Evaluation> evaluateProgram(const EvaluationRequest& request) {
    Result<PickedProgram> pick = pickProgramWith(request.program, request.stepLimit);
    if (!pick) return pick.failure();
    return evaluateProgram(std::move(*pick), request);
}

Result<Evaluation> evaluateProgram(PickedProgram chosen, const EvaluationRequest& request) {
    Evaluation evaluation;
    evaluation.picked = std::move(chosen);
    // Refers to the stored copy, because chosen has been moved from by now.
    const PickedProgram& picked = evaluation.picked;
    std::vector<double> outputs;
    if (!request.inputs) {
        SeriesValues series = seriesValues(picked.inputSeries, picked.outputSeries);
        evaluation.inputs = std::move(series.inputs);
        outputs = std::move(series.outputs);
        evaluation.scored = true;
    } else {
        evaluation.inputs.reserve(request.inputs->size());
        // The program runs on floats, so an input of 0.1 is rounded to the nearest float first;
        // expected outputs stay double.
        for (const double value : *request.inputs)
            evaluation.inputs.push_back(static_cast<float>(value));
    }
    // Given outputs win over the series' own, and they turn scoring on for given inputs too.
    if (request.outputs) {
        outputs = *request.outputs;
        evaluation.scored = true;
    }
    const std::size_t count = evaluation.inputs.size();
    // The loop below indexes expected by input, so 3 outputs for 4 inputs must be refused here.
    if (evaluation.scored && outputs.size() != count)
        return Failure::usage("--outputs: " + std::to_string(outputs.size()) + " values for " +
                              std::to_string(count) + " inputs");

    const std::unique_ptr<Program> program = compiledProgram(picked.instructions, picked.stepLimit);
    evaluation.y.reserve(count);
    evaluation.steps.reserve(count);
    evaluation.penalties.reserve(count);
    if (evaluation.scored) {
        evaluation.expected = std::move(outputs);
        evaluation.error.reserve(count);
        evaluation.score.reserve(count);
    }
    float score = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const RunOutcome outcome = runOutcome(*program, evaluation.inputs[i]);
        evaluation.y.push_back(outcome.y);
        evaluation.steps.push_back(outcome.steps);
        evaluation.penalties.push_back(outcome.penalty);
        if (evaluation.scored) {
            const double expected = evaluation.expected[i];
            evaluation.error.push_back(std::fabs(static_cast<double>(outcome.y) - expected));
            // The sum is carried in float in input order, so entry i covers inputs 0 to i and the
            // last one is total().
            score = addScoreTerm(score, outcome.y, expected);
            evaluation.score.push_back(score);
        }
    }
    return evaluation;
}

} // namespace tolvane
