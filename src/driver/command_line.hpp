#pragma once

#include <optional>
#include <string>

#include "driver/settings.hpp"

namespace tolvane {

// What the command line asks for.
struct CommandLine {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exitCode = 0;   // for Exit: 0 after --help or --version, 2 for bad usage
    std::string output; // text for stdout (help, version)
    std::string error;  // one line for stderr, without the program name
};

// Reads the options into `settings`. With no options the settings stay the
// fixed experiment. Nothing is printed and no file is touched. `helpFooter`
// ends the help text.
CommandLine parseCommandLine(int argc, const char* const* argv, ExperimentSettings& settings,
                             const std::string& helpFooter = "");

// Checks a series text as --inputs and --outputs take it: comma-terminated
// 32-bit integers, 1 to 50 of them, tokens of at most 31 characters, at most
// 199 characters in all. Returns what is wrong, or nothing.
std::optional<std::string> checkSeriesText(const std::string& text);

} // namespace tolvane
