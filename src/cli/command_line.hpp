#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "experiment/run_options.hpp"
#include "model/experiment.hpp"
#include "model/failure.hpp"

namespace tolvane {

// What a command line that reads asks for: run the experiment, or exit with
// status 0 once `output` is printed (--help, --version).
struct CommandLine {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    std::string output; // for Exit: the text for stdout
};

// Reads the options into `settings` (the experiment) and `options` (how the
// run is made). With no options both stay the fixed experiment's. Nothing is
// printed and no file is touched. A command line that does not read fails
// (exit status 2) with one line that names the option. `helpFooter` ends the
// help text; `verbNames` lists the verbs for the message about a word that is
// none.
Result<CommandLine> parseCommandLine(int argc, const char* const* argv,
                                     ExperimentSettings& settings, RunOptions& options,
                                     const std::string& helpFooter = "",
                                     const std::string& verbNames = "");

// A CLI11 check for a decimal whole number in [min, max] (no "0x", no octal),
// and the number of a text that passed it.
CLI::Validator wholeNumberIn(std::int64_t min, std::int64_t max);
std::int64_t wholeNumber(const std::string& checkedText);

// The options of the experiment itself, shared with the verbs that run it:
// --attempts, --stages, --step-limit, --inputs, --outputs, --series,
// --generation and --stop-at. The numbers are
// held as text until the parse has checked them.
struct ExperimentOptionTexts {
    std::string attempts;
    std::string stages;
    std::string stepLimit;
    std::string generation;
    std::string stopAt;
    std::string seriesPath;
    std::string strategy;
    std::string population;
    std::string tournament;
    std::string crossover;
};
void addExperimentOptions(CLI::App& app, ExperimentSettings& settings,
                          ExperimentOptionTexts& texts);
// After a successful parse, puts the values given into `settings` (also the
// generation settings, the stop score and the series of --series); fails
// (exit status 2) with the one-line problem, naming the option.
[[nodiscard]] std::optional<Failure> readExperimentOptions(const CLI::App& app,
                                                           const ExperimentOptionTexts& texts,
                                                           ExperimentSettings& settings);
// Reads both series of `settings` as lists (ranges too; see seriesFromList),
// leaving them as series texts, and checks that they are equally long; fails
// (exit status 2) with the one-line problem, naming the option.
std::optional<Failure> checkExperimentSeries(ExperimentSettings& settings);

} // namespace tolvane
