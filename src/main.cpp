// tolvane: random search for a small program that maps one series onto another.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "driver/command_line.hpp"
#include "driver/search.hpp"

int main(int argc, char** argv) {
    // Past a file-size limit a write would raise SIGXFSZ and end the process
    // without a word; ignored, the write fails with EFBIG and is reported.
    // Ignoring a valid signal cannot fail.
    (void)std::signal(SIGXFSZ, SIG_IGN);

    tolvane::ExperimentSettings settings;
    const tolvane::CommandLine command = tolvane::parseCommandLine(argc, argv, settings);
    // Nothing can be done when stderr itself fails, so its results go unused.
    if (!command.output.empty() &&
        (std::fputs(command.output.c_str(), stdout) == EOF || std::fflush(stdout) != 0)) {
        (void)std::fprintf(stderr, "tolvane: cannot write to standard output: %s\n",
                           std::strerror(errno));
        return 1;
    }
    if (!command.error.empty()) (void)std::fprintf(stderr, "tolvane: %s\n", command.error.c_str());
    if (command.action == tolvane::CommandLine::Action::Exit) return command.exitCode;

    const tolvane::ExperimentResult result =
        tolvane::runExperiment(settings, settings.progress ? stderr : nullptr);
    if (!result.ok) {
        (void)std::fprintf(stderr, "tolvane: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
