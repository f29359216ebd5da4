#include "vcl/qt/X11Title.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>

namespace vcl {
namespace {
void RemoveNetWmName(QWidget& window) {
    // Only windows of the xcb platform are X11 windows (the offscreen platform may offer an
    // X11 interface too, for its GL).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    static constexpr char kName[] = "_NET_WM_NAME";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (atom == nullptr) return;
    xcb_delete_property(connection, static_cast<xcb_window_t>(window.winId()), atom->atom);
    xcb_flush(connection);
    std::free(atom);
}

// The Show event comes when the native window exists (with Qt's title), before it is mapped:
// a window manager never sees the application's name there.
class EmptyTitleKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWidget*>(watched);
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) &&
            window->isWindow() && window->windowTitle().isEmpty() &&
            window->testAttribute(Qt::WA_WState_Created))
            RemoveNetWmName(*window);
        return false;
    }
};
}  // namespace

void KeepEmptyTitleEmpty(QWidget& window) {
    window.installEventFilter(new EmptyTitleKeeper(&window));
}
}  // namespace vcl
