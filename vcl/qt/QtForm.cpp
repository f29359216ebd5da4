// A form's native half on Qt: a top-level widget that hands its close request to the form,
// placed so that the form's bounds are the window's outer rectangle, its frame included.
#include <QCloseEvent>
#include <QMargins>
#include <QPalette>
#include <QRect>
#include <QWindow>

#include "vcl/qt/QtControl.h"
#include "vcl/qt/X11Frame.h"

namespace vcl::qt {
namespace {
class FormWindow : public QWidget {
public:
    explicit FormWindow(TForm& form) : form_(form) {
        // The QtWidget base deletes this window, so Qt must not delete it on close as well.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setAutoFillBackground(true);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // An ignored event keeps the window open; the form's answer alone decides.
        if (form_.HandleClose()) event->accept();
        else event->ignore();
    }

private:
    TForm& form_;
};

class QtForm : public QtNative<NativeForm> {
public:
    explicit QtForm(TForm& form) : QtNative(new FormWindow(form)) {
        OnFrameExtentsChanged(*Widget(), [this] { FrameChanged(); });
    }

    // Left, Top, Width and Height are the window's outer rectangle, as Windows has them: the
    // client area is what the frame leaves. The frame is the platform's (known once the window
    // exists) or on X11 the window manager's (known once it has framed the window); with no
    // window manager there is none, and the client area is the whole rectangle.
    void SetBounds(int left, int top, int width, int height) override {
        outer_ = QRect(left, top, width, height);
        Place();
    }

    void SetText(const AnsiString& text) override {
        Widget()->setWindowTitle(QString::fromStdString(text));
    }
    void SetColour(TColor colour) override {
        QPalette palette = Widget()->palette();
        palette.setColor(QPalette::Window, ToQColor(colour, QPalette::Window));
        Widget()->setPalette(palette);
    }
    void Show(const std::vector<NativeControl*>& tabOrder) override {
        // The native window is made at the first show, with the frame the platform knows of.
        if (!Widget()->testAttribute(Qt::WA_WState_Created)) {
            Widget()->winId();
            Place();
        }
        Widget()->show();
        if (Widget()->focusWidget() || tabOrder.empty()) return;
        for (std::size_t i = 1; i < tabOrder.size(); ++i)
            QWidget::setTabOrder(WidgetOf(*tabOrder[i - 1]), WidgetOf(*tabOrder[i]));
        WidgetOf(*tabOrder.front())->setFocus(Qt::TabFocusReason);
    }
    void Close() override { Widget()->close(); }

private:
    void Place() {
        const QWindow* window = Widget()->windowHandle();
        const QMargins frame = window != nullptr ? window->frameMargins() : QMargins();
        const QRect client = outer_.marginsRemoved(frame);
        placed_ = QRect(client.topLeft(), client.size().expandedTo(QSize(1, 1)));
        Widget()->setGeometry(placed_);
    }
    // The window manager has framed the window, or changed its frame: the client area follows,
    // as long as the window is where the form put it (the user has not moved, resized or
    // maximised it).
    void FrameChanged() {
        if (Widget()->windowState() == Qt::WindowNoState && Widget()->geometry() == placed_)
            Place();
    }

    QRect outer_;
    QRect placed_;
};
}  // namespace
}  // namespace vcl::qt

std::unique_ptr<vcl::NativeForm> vcl::native::MakeForm(TForm& form) {
    return std::make_unique<vcl::qt::QtForm>(form);
}
