#include "cli/StopSignals.h"

#include "cli/platform/Platform.h"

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
    WakeTheWriter();
}
}  // namespace

void CatchStopSignals() { InstallStopHandler(OnStopSignal); }

const std::atomic<bool>& StopSignalFlag() { return stopRequested; }
int StopSignal() { return stopSignal.load(); }

const char* StopSignalName(int signal) { return SignalName(signal); }
}  // namespace cli
