// A timer's native half on the page: the browser's interval timer, its ticks through the
// layer's queue.
#include "vcl/forms/Forms.h"
#include "vcl/web/Dom.h"
#include "vcl/web/Queue.h"

namespace vcl::web {
namespace {
class WebTimer : public NativeTimer {
public:
    explicit WebTimer(TTimer& timer) : receiver_(RegisterReceiver([&timer] { timer.Tick(); })) {}
    ~WebTimer() override {
        dom::StopTicks(receiver_);
        UnregisterReceiver(receiver_);
    }
    WebTimer(const WebTimer&) = delete;
    WebTimer& operator=(const WebTimer&) = delete;

    void Start(unsigned interval) override { dom::StartTicks(receiver_, interval); }
    void Stop() override { dom::StopTicks(receiver_); }

private:
    int receiver_;
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeTimer> vcl::native::MakeTimer(TTimer& timer) {
    return std::make_unique<vcl::web::WebTimer>(timer);
}
