#pragma once
// The options that say what a study asks of a sweep, shared by sweep-summary
// and sweep-report: --target, --budget, --holdout-inputs, --holdout-outputs.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "model/failure.hpp"

#include "sweep/sweep_summary.hpp"
#include "sweep/variants.hpp"

namespace tolvane {

struct QuestionOptions {
    SummaryQuestion question;
    std::string targets;
    std::string budgets;
    std::string holdoutInputs;
    std::string holdoutOutputs;
};

// `heldOut`: also --holdout-inputs and --holdout-outputs, and several
// targets (plot draws one target and no held-out figures).
void addQuestionOptions(CLI::App& command, QuestionOptions& options, bool heldOut = true);

// Reads the options' texts into options.question. Fails (exit status 2) with
// what is wrong, naming the option.
std::optional<Failure> readQuestion(QuestionOptions& options);

// --label NAME=FILE, of sweep-summary, plot --sweep and sweep-report.
void addLabelOption(CLI::App& command, std::vector<std::string>& labels);

// The files of a study: the FILE arguments, then those of --label. Fails
// (exit status 2) when there are none or a label is not NAME=FILE.
Result<std::vector<LabelledFile>> studyFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& labels);

} // namespace tolvane
