#pragma once
// The options that say what a study asks of a sweep, shared by sweep-summary
// and sweep-report: --target, --budget, --holdout-inputs, --holdout-outputs.

#include <CLI/CLI.hpp>
#include <string>

#include "sweep/sweep_summary.hpp"

namespace tolvane {

struct QuestionOptions {
    SummaryQuestion question;
    std::string targets;
    std::string budgets;
    std::string holdoutInputs;
    std::string holdoutOutputs;
};

void addQuestionOptions(CLI::App& command, QuestionOptions& options);

// Reads the options' texts into options.question. Returns false with what is
// wrong, naming the option, in `error`.
bool readQuestion(QuestionOptions& options, std::string& error);

} // namespace tolvane
