// tolvane: random search for a small program that maps one series onto another.
#include <cstdio>

#include "driver/command_line.hpp"
#include "driver/search.hpp"

int main(int argc, char** argv) {
    tolvane::ExperimentSettings settings;
    const tolvane::CommandLine command = tolvane::parseCommandLine(argc, argv, settings);
    if (!command.output.empty()) std::fputs(command.output.c_str(), stdout);
    if (!command.error.empty()) std::fprintf(stderr, "tolvane: %s\n", command.error.c_str());
    if (command.action == tolvane::CommandLine::Action::Exit) return command.exitCode;

    const tolvane::ExperimentResult result =
        tolvane::runExperiment(settings, settings.progress ? stderr : nullptr);
    if (!result.ok) {
        std::fprintf(stderr, "tolvane: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
