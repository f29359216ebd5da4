// A timer's native half on Win32: SetTimer on the layer's hidden window, one id a timer.
#include <map>

#include "vcl/win32/Win32Control.h"

namespace vcl::win32 {
namespace {
class Win32Timer;

// The live timers by id: a tick already queued for a timer that is gone finds nothing.
std::map<UINT_PTR, Win32Timer*>& Timers() {
    static std::map<UINT_PTR, Win32Timer*> timers;
    return timers;
}

class Win32Timer : public NativeTimer {
public:
    explicit Win32Timer(TTimer& timer) : timer_(timer) {
        static UINT_PTR lastId = 0;
        id_ = ++lastId;
        Timers()[id_] = this;
    }
    ~Win32Timer() override {
        Stop();
        Timers().erase(id_);
    }

    void Start(unsigned interval) override {
        // Given again, the same id starts the period over.
        SetTimer(LayerWindow(), id_, interval, nullptr);
        running_ = true;
    }
    void Stop() override {
        if (!running_) return;
        KillTimer(LayerWindow(), id_);
        running_ = false;
    }
    void Tick() { timer_.Tick(); }

private:
    TTimer& timer_;
    UINT_PTR id_;
    bool running_ = false;
};
}  // namespace

void TimerTicked(UINT_PTR id) {
    const auto found = Timers().find(id);
    if (found != Timers().end()) found->second->Tick();
}
}  // namespace vcl::win32

std::unique_ptr<vcl::NativeTimer> vcl::native::MakeTimer(TTimer& timer) {
    return std::make_unique<vcl::win32::Win32Timer>(timer);
}
