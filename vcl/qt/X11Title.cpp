#include "vcl/qt/X11Title.h"

#include <xcb/xcb.h>
#include <QEvent>
#include <QWidget>

#include <optional>

#include "vcl/qt/X11Atom.h"

namespace vcl {
namespace {
void RemoveNetWmName(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (connection == nullptr) return;
    const std::optional<xcb_atom_t> name = X11Atom(connection, "_NET_WM_NAME");
    if (!name) return;
    xcb_delete_property(connection, static_cast<xcb_window_t>(window.winId()), *name);
    xcb_flush(connection);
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
