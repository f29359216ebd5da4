#include "vcl/qt/X11Frame.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <utility>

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
    // Only windows of the xcb platform are X11 windows (the offscreen platform may offer an
    // X11 interface too, for its GL).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    static constexpr char kName[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (atom == nullptr) return;
    new FrameExtentsWatcher(window, atom->atom, std::move(changed));
    std::free(atom);
}
}  // namespace vcl
