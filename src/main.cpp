// tolvane: random search for a small program that maps one series onto another.
#include <csignal>

#include "cli/entry.hpp"

int main(int argc, char** argv) {
    // Past a file-size limit a write would raise SIGXFSZ and end the process
    // without a word; ignored, the write fails with EFBIG and is reported.
    // Ignoring a valid signal cannot fail.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    // The report writer waits for its child processes; an inherited "ignore"
    // would let their exit statuses go.
    (void)std::signal(SIGCHLD, SIG_DFL);
    return tolvane::runCommandLine(argc, argv, tolvane::registeredVerbs());
}
