#include "cli/StopSignals.h"

#include <csignal>

namespace cli {
namespace {
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    stopRequested.store(true);
    std::signal(signal, SIG_DFL);
}
}  // namespace

void CatchStopSignals() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#if defined(SIGBREAK)
    // A Windows console's Ctrl+Break (its Ctrl+C comes as SIGINT).
    std::signal(SIGBREAK, OnStopSignal);
#endif
}

const char* StopSignalName(int signal) {
#if defined(_WIN32)
    if (signal == SIGINT) return "Ctrl+C";
    if (signal == SIGBREAK) return "Ctrl+Break";
#endif
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

const std::atomic<bool>& StopRequested() { return stopRequested; }
int StopSignal() { return stopSignal.load(); }
}  // namespace cli
