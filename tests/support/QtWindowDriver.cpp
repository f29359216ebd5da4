// The window suites' driver on Qt (the offscreen platform or a real display).
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include "tests/support/WindowDriver.h"
#include "vcl/core/Application.h"
#include "vcl/qt/QtControl.h"

using vcl::qt::WidgetOf;

namespace testsupport {
void PostClick(TControl* control) {
    QWidget* widget = WidgetOf(*control);
    // The centre is kept in fractions: a 75 by 25 widget is clicked at (37.5, 12.5).
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // Qt's `buttons` argument is the state after the event, so the press lists the left button
        // as held and the release lists none.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        // postEvent takes ownership of the event and deletes it after delivery, so it must come
        // from new and must not be touched here again.
        QCoreApplication::postEvent(
            widget, new QMouseEvent(type, local, global, Qt::LeftButton, held, Qt::NoModifier));
    }
}

void PostKey(Key key, int repeats) {
    // The target is chosen once, at the call: if the press moves the focus, the repeats and the
    // release still go to this widget. With no focused widget nothing is posted.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) return;
    const int code = key == Key::Tab      ? Qt::Key_Tab
                     : key == Key::Space  ? Qt::Key_Space
                     : key == Key::Return ? Qt::Key_Return
                                          : Qt::Key_Enter;
    // Qt gives the keypad's Enter its own key code and also marks it with the keypad modifier.
    const Qt::KeyboardModifiers modifiers = key == Key::Enter ? Qt::KeypadModifier : Qt::NoModifier;
    const auto post = [&](QEvent::Type type, bool autoRepeat) {
        QCoreApplication::postEvent(focus,
                                    new QKeyEvent(type, code, modifiers, QString(), autoRepeat));
    };
    // With repeats = 2 six events are queued: the press, two pairs of auto-repeat release and
    // press, and the final release. Only the first and the last are not marked auto-repeat.
    post(QEvent::KeyPress, false);
    // X repeats a held key as releases and presses marked auto-repeat.
    for (int i = 0; i < repeats; ++i) {
        post(QEvent::KeyRelease, true);
        post(QEvent::KeyPress, true);
    }
    post(QEvent::KeyRelease, false);
}

void PressCloseButton(TForm* form) { WidgetOf(*form)->close(); }

void Later(int ms, std::function<void()> action) {
    // The application object is the timer's context: the action runs in its thread, and is dropped
    // if that object is destroyed first.
    QTimer::singleShot(ms, QCoreApplication::instance(), std::move(action));
}

void DispatchFor(int ms) {
    QElapsedTimer clock;
    // The time is checked only between passes, so a long handler can overrun `ms`, and 0
    // dispatches nothing.
    clock.start();
    while (clock.elapsed() < ms) Application->ProcessMessages();
}

std::string ShownText(const TControl* control) {
    QWidget* widget = WidgetOf(*control);
    if (widget->isWindow()) return widget->windowTitle().toStdString();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text().toStdString();
    // Not empty, so that it can be told from a label or a button whose text is empty.
    return "(no text)";
}

Bounds ShownBounds(const TControl* control) {
    const QWidget* widget = WidgetOf(*control);
    const QRect r = widget->isWindow() ? widget->frameGeometry() : widget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

Bounds ClientArea(const TForm* form) {
    const QWidget* widget = WidgetOf(*form);
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return {origin.x(), origin.y(), widget->width(), widget->height()};
}

const char* const kFaceShownForMsSansSerif = "MS Sans Serif";

ShownFont FontShown(const TControl* control) {
    const QFont font = WidgetOf(*control)->font();
    return {font.family().toStdString(), font.pixelSize(), font.bold()};
}

Extent TextExtent(const TControl* control) {
    QWidget* widget = WidgetOf(*control);
    const QFontMetrics metrics(widget->font());
    return {metrics.horizontalAdvance(QString::fromStdString(ShownText(control))),
            metrics.height()};
}

std::uint32_t TextColourShown(const TLabel* label) {
    const QColor c = WidgetOf(*label)->palette().color(QPalette::WindowText);
    // Red goes in the low byte: pure red gives 0x0000FF, and navy (0, 0, 128) gives 128 << 16 =
    // 0x800000.
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

const TControl* FocusedControl(const TForm* form) {
    QWidget* focus = QApplication::focusWidget();
    // Components that are not controls fail the cast and are passed over; focus in another window
    // ends in null.
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* control = dynamic_cast<const TControl*>(form->Components(i));
            control && WidgetOf(*control) == focus)
            return control;
    return nullptr;
}

bool ShownVisible(const TForm* form) { return WidgetOf(*form)->isVisible(); }

MessageBoxShown OpenMessageBox() {
    // Only a modal box is found this way. With no modal widget, or one of another class, the cast
    // gives null.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return {};
    return {true, box->text().toStdString(), box->windowTitle().toStdString(),
            static_cast<int>(box->buttons().size()), box->isModal()};
}

void PressMessageBoxOk() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok)->click();
}
}  // namespace testsupport
