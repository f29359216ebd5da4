#pragma once
// Input and time for the window suites: clicks posted as the window system would deliver
// them (so they arrive inside message dispatch), actions at a later dispatch, and a loop that
// dispatches for a while.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "vcl/core/Application.h"
#include "vcl/qt/QtControl.h"

namespace testsupport {
// Press and release in the middle of the control, queued behind what is already pending.
inline void PostClick(TControl* control) {
    QWidget* widget = vcl::qt::WidgetOf(*control);
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, local, global, Qt::LeftButton, held, Qt::NoModifier));
    }
}

// Runs `action` from message dispatch after `ms` milliseconds (0: at the next dispatch); with
// a `context`, only while that object lives.
inline void Later(int ms, std::function<void()> action, QObject* context = nullptr) {
    QTimer::singleShot(ms, context ? context : QCoreApplication::instance(), std::move(action));
}

// Runs `action` from the n-th message dispatch from now (n >= 1): a run dispatches once per
// pass, so this counts passes whatever the speed of the arithmetic. Events posted while
// dispatching wait for the next dispatch.
inline void AtDispatch(int n, std::function<void()> action) {
    Later(0, [n, action = std::move(action)]() mutable {
        if (n <= 1) action();
        else AtDispatch(n - 1, std::move(action));
    });
}

// Dispatches messages for `ms` milliseconds.
inline void DispatchFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) Application->ProcessMessages();
}
}  // namespace testsupport
