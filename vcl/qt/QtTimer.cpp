// A timer's native half on Qt: a precise QTimer (on time, no coarse drift).
#include <QTimer>

#include <memory>

#include "vcl/forms/Forms.h"

namespace vcl::qt {
namespace {
class QtTimer : public NativeTimer {
public:
    explicit QtTimer(TTimer& timer) {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [&timer] { timer.Tick(); });
    }
    void Start(unsigned interval) override { timer_.start(static_cast<int>(interval)); }
    void Stop() override { timer_.stop(); }

private:
    QTimer timer_;
};
}  // namespace
}  // namespace vcl::qt

std::unique_ptr<vcl::NativeTimer> vcl::native::MakeTimer(TTimer& timer) {
    return std::make_unique<vcl::qt::QtTimer>(timer);
}
