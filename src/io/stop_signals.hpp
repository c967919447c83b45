#pragma once

#include <atomic>
#include <string>

namespace tolvane {

// The signal that asked the process to stop (SIGINT, SIGTERM or SIGHUP); 0
// while none has. Set by the handlers of installStopHandlers only.
const std::atomic<int>& stopSignal();

// Holds SIGINT, SIGTERM and SIGHUP back (blocks them in the calling thread,
// and so in the threads it starts) until installStopHandlers or
// releaseStopSignals: the program does so before any of its other code runs,
// so that a stop which comes before it knows what it runs is neither lost
// nor fatal. Nothing that can wait (a read, a lock) happens while they are
// held.
void holdStopSignals();

// Lets SIGINT, SIGTERM and SIGHUP through again with their actions as they
// are (for a verb, the default: the process ends by the signal). One that
// came while they were held is delivered now.
void releaseStopSignals();

// Makes SIGINT, SIGTERM and SIGHUP ask for a stop instead of ending the
// process: the handler only records the first of them in stopSignal(). The
// experiment looks at it between attempts and stops there; interrupted
// system calls are restarted. Then lets them through (one held back since
// the start is recorded at once).
void installStopHandlers();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for another number.
std::string signalName(int signal);

} // namespace tolvane
