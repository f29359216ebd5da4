#include "cli/StopSignals.h"

#include <unistd.h>

#include <cstring>
#include <thread>

#include "cli/platform/Platform.h"

namespace cli {
namespace {
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");
stream::StopFlag stopRequested{0};
std::atomic<int> stopSignal{0};

// RemoveAtStopSignal's file. The handler may run on any thread, so the path is taken as a
// state: kArmed while the buffer holds it, kRemoving while a handler uses it.
enum Removal : int { kNone, kArmed, kRemoving };
std::atomic<int> removal{kNone};
char removedPath[4096];  // PATH_MAX on Linux

void OnStopSignal(int signal) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, signal);
    stopRequested.store(1);
    int armed = kArmed;
    if (removal.compare_exchange_strong(armed, kRemoving)) {
        unlink(removedPath);
        removal.store(kNone);
    }
    WakeTheWriter();
}
}  // namespace

void CatchStopSignals() { InstallStopHandler(OnStopSignal); }

void RemoveAtStopSignal(const std::string& path) {
    for (int state = removal.load();; state = removal.load()) {
        if (state == kRemoving) std::this_thread::yield();
        else if (removal.compare_exchange_weak(state, kNone)) break;
    }
    if (path.empty() || path.size() >= sizeof removedPath) return;
    std::memcpy(removedPath, path.c_str(), path.size() + 1);
    removal.store(kArmed);
}

const stream::StopFlag& StopSignalFlag() { return stopRequested; }
int StopSignal() { return stopSignal.load(); }

const char* StopSignalName(int signal) { return SignalName(signal); }
}  // namespace cli
