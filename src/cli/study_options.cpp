#include "cli/study_options.hpp"

#include "program/target_series.hpp"

namespace tolvane {

void addQuestionOptions(CLI::App& command, QuestionOptions& options, bool heldOut) {
    command
        .add_option("--target", options.targets,
                    heldOut ? "Success: a best score at most this (default 0, an exact "
                              "program); several as a list"
                            : "Success: a best score at most this (default 0, an exact program)")
        ->type_name(heldOut ? "SCORE[,SCORE...]" : "SCORE");
    command
        .add_option("--budget", options.budgets,
                    "Read the seeds after this many attempts per stage (default: each file's "
                    "own); several as a list")
        ->type_name("ATTEMPTS[,ATTEMPTS...]");
    if (!heldOut) return;
    command
        .add_option("--holdout-inputs", options.holdoutInputs,
                    "Held-out inputs, as --inputs takes them: count the successes also at the "
                    "target on these")
        ->type_name("TEXT");
    command
        .add_option("--holdout-outputs", options.holdoutOutputs,
                    "The held-out inputs' expected outputs, as --outputs takes them")
        ->type_name("TEXT");
}

void addLabelOption(CLI::App& command, std::vector<std::string>& labels) {
    command
        .add_option("--label", labels,
                    "A results file of the variant NAME (repeated: several files of a variant, "
                    "or several variants); without it, files whose settings differ are the "
                    "variants, named by those settings")
        ->type_name("NAME=FILE");
}

Result<std::vector<LabelledFile>> studyFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::string>& labels) {
    std::vector<LabelledFile> files;
    files.reserve(paths.size() + labels.size());
    for (const std::string& path : paths)
        files.push_back(LabelledFile{"", path});
    for (const std::string& label : labels) {
        Result<LabelledFile> file = parseLabel(label);
        if (!file) return Failure::usage("--label: " + file.failure().message);
        files.push_back(std::move(*file));
    }
    if (files.empty()) return Failure::usage("FILE is required (or --label NAME=FILE)");
    return files;
}

std::optional<Failure> readQuestion(QuestionOptions& options) {
    SummaryQuestion& question = options.question;
    if (!options.targets.empty()) {
        auto targets = parseThresholds(options.targets);
        if (!targets) return Failure::usage("--target: " + targets.failure().message);
        question.targets = std::move(*targets);
    }
    if (!options.budgets.empty()) {
        auto budgets = parseBudgets(options.budgets);
        if (!budgets) return Failure::usage("--budget: " + budgets.failure().message);
        question.budgets = std::move(*budgets);
    }
    const bool inputs = !options.holdoutInputs.empty();
    const bool outputs = !options.holdoutOutputs.empty();
    if (inputs != outputs)
        return Failure::usage(inputs ? "--holdout-inputs needs --holdout-outputs"
                                     : "--holdout-outputs needs --holdout-inputs");
    if (!inputs) return std::nullopt;
    for (const auto& [name, text] : {std::pair{"--holdout-inputs", &options.holdoutInputs},
                                     std::pair{"--holdout-outputs", &options.holdoutOutputs}})
        if (const auto problem = checkSeriesText(*text))
            return Failure::usage(std::string(name) + ": " + problem->message);
    if (const auto problem = checkSeriesLengths(options.holdoutInputs, options.holdoutOutputs))
        return Failure::usage("--holdout-outputs: " + problem->message);
    question.holdout = true;
    question.holdoutInputs = options.holdoutInputs;
    question.holdoutOutputs = options.holdoutOutputs;
    return std::nullopt;
}

} // namespace tolvane
