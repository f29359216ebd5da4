#include "vcl/qt/X11Frame.h"

#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>

#include "vcl/qt/X11Atom.h"

namespace vcl {
namespace {
class FrameExtentsWatcher : public QObject, public QAbstractNativeEventFilter {
public:
    FrameExtentsWatcher(QWidget& window, xcb_atom_t extents, std::function<void()> changed)
        : QObject(&window), window_(window), extents_(extents), changed_(std::move(changed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    FrameExtentsWatcher(const FrameExtentsWatcher&) = delete;
    FrameExtentsWatcher& operator=(const FrameExtentsWatcher&) = delete;
    ~FrameExtentsWatcher() override {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event another client sent.
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom != extents_ || !window_.testAttribute(Qt::WA_WState_Created) ||
            property->window != static_cast<xcb_window_t>(window_.internalWinId()))
            return false;
        // Qt takes the new extents into the window's frame margins when the event reaches it,
        // after this filter: the call waits for the next turn of the loop.
        QTimer::singleShot(0, this, changed_);
        return false;
    }

private:
    QWidget& window_;
    xcb_atom_t extents_;
    std::function<void()> changed_;
};
}  // namespace

void OnFrameExtentsChanged(QWidget& window, std::function<void()> changed) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return;
    const std::optional<xcb_atom_t> extents = X11Atom(connection, "_NET_FRAME_EXTENTS");
    if (!extents) return;
    new FrameExtentsWatcher(window, *extents, std::move(changed));
}
}  // namespace vcl
