// A form's native half on Qt: a top-level widget that hands its close request to the form.
#include <QCloseEvent>
#include <QPalette>

#include "vcl/qt/QtControl.h"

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
    explicit QtForm(TForm& form) : QtNative(new FormWindow(form)) {}

    void SetText(const AnsiString& text) override {
        Widget()->setWindowTitle(QString::fromStdString(text));
    }
    void SetColour(TColor colour) override {
        QPalette palette = Widget()->palette();
        palette.setColor(QPalette::Window, ToQColor(colour, QPalette::Window));
        Widget()->setPalette(palette);
    }
    void Show(const std::vector<NativeControl*>& tabOrder) override {
        Widget()->show();
        // A window that already has a focus widget, as when it is shown again, keeps it and its
        // tab order.
        if (Widget()->focusWidget() || tabOrder.empty()) return;
        // Links neighbours front to back: for A, B, C first A to B, then B to C.
        for (std::size_t i = 1; i < tabOrder.size(); ++i)
            QWidget::setTabOrder(WidgetOf(*tabOrder[i - 1]), WidgetOf(*tabOrder[i]));
        WidgetOf(*tabOrder.front())->setFocus(Qt::TabFocusReason);
    }
    // Goes through closeEvent, so the form is asked here too.
    void Close() override { Widget()->close(); }
};
}  // namespace
}  // namespace vcl::qt

std::unique_ptr<vcl::NativeForm> vcl::native::MakeForm(TForm& form) {
    return std::make_unique<vcl::qt::QtForm>(form);
}
