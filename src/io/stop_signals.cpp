#include "io/stop_signals.hpp"

#include <csignal>
#include <pthread.h>

namespace tolvane {

namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void recordStop(int signal) {
    int none = 0;
    requested.compare_exchange_strong(none, signal, std::memory_order_relaxed);
}

} // namespace

const std::atomic<int>& stopSignal() {
    return requested;
}

namespace {

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : STOP_SIGNALS)
        sigaddset(&set, signal);
    return set;
}

} // namespace

void holdStopSignals() {
    const sigset_t set = stopSet();
    // Fails only for an invalid how or address, neither possible here.
    (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStopSignals() {
    const sigset_t set = stopSet();
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = recordStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : STOP_SIGNALS)
        sigaddset(&action.sa_mask, signal);
    // sigaction fails only for an invalid signal or address, neither possible here.
    for (int signal : STOP_SIGNALS)
        (void)sigaction(signal, &action, nullptr);
    releaseStopSignals();
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace tolvane
