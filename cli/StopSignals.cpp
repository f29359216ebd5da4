#include "cli/StopSignals.h"

#include "cli/platform/Platform.h"

namespace cli {
namespace {
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");
stream::StopFlag stopRequested{0};
std::atomic<int> stopSignal{0};

void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    stopRequested.store(1);
    WakeTheWriter();
}
}  // namespace

void CatchStopSignals() { InstallStopHandler(OnStopSignal); }

const stream::StopFlag& StopSignalFlag() { return stopRequested; }
int StopSignal() { return stopSignal.load(); }

const char* StopSignalName(int signal) { return SignalName(signal); }
}  // namespace cli
