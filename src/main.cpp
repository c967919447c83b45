// tolvane: random search for a small program that maps one series onto another.
#include <csignal>

#include "cli/entry.hpp"
#include "io/stop_signals.hpp"

namespace {

// A stop that comes before the command is known waits for its handlers (the
// experiment, sweep) or for the verb's default action. Held from the first of
// the program's own code to run: the executable's pre-initialisers run before
// any library's or static object's initialisation.
void holdStopsFromTheStart(int, char**, char**) {
    tolvane::holdStopSignals();
}

using Initialiser = void (*)(int, char**, char**);
[[gnu::used, gnu::section(".preinit_array")]] const Initialiser HOLD_STOPS = &holdStopsFromTheStart;

} // namespace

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
