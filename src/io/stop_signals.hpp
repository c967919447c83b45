#pragma once

#include <atomic>
#include <string>

namespace tolvane {

// The signal that asked the process to stop (SIGINT, SIGTERM or SIGHUP); 0
// while none has. Set by the handlers of installStopHandlers only.
const std::atomic<int>& stopSignal();

// Makes SIGINT, SIGTERM and SIGHUP ask for a stop instead of ending the
// process: the handler only records the first of them in stopSignal(). The
// experiment looks at it between attempts and stops there; interrupted
// system calls are restarted.
void installStopHandlers();

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N" for another number.
std::string signalName(int signal);

} // namespace tolvane
