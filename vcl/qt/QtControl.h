#pragma once
// What the Qt native halves share: each owns its widget and shows the common properties on it
// (bounds, font, visibility, the accessible texts); each control's file adds its own.
#include <QWidget>

#include "vcl/forms/Forms.h"
#include "vcl/forms/Native.h"

namespace vcl::qt {
// The widget of a native half (the form's window, the QLabel, the QPushButton).
class QtWidget {
public:
    QtWidget(const QtWidget&) = delete;
    QtWidget& operator=(const QtWidget&) = delete;
    QWidget* Widget() const { return widget_; }

protected:
    explicit QtWidget(QWidget* widget) : widget_(widget) {}
    ~QtWidget() { delete widget_; }

private:
    QWidget* widget_;
};

// The widget a control shows itself in, for the layer and its tests.
QWidget* WidgetOf(const NativeControl& native);
inline QWidget* WidgetOf(const TControl& control) { return WidgetOf(control.Native()); }

// Qt's font for a control's font; its colour goes into the widget's palette.
void ApplyFont(QWidget* widget, const TFont& font);
// Qt's colour for a TColor: a system colour from the palette's `systemRole`.
QColor ToQColor(TColor color, QPalette::ColorRole systemRole);

// A native half over a widget: the common properties; SetText is each control's own.
template <class Native>
class QtNative : public Native, public QtWidget {
public:
    explicit QtNative(QWidget* widget) : QtWidget(widget) {}

    void SetParent(NativeControl* parent) override {
        Widget()->setParent(parent != nullptr ? WidgetOf(*parent) : nullptr);
    }
    void SetBounds(int left, int top, int width, int height) override {
        Widget()->setGeometry(left, top, width, height);
    }
    void SetFont(const TFont& font) override { ApplyFont(Widget(), font); }
    void SetVisible(bool visible) override { Widget()->setVisible(visible); }
    void SetAccessibleTexts(const AnsiString& name, const AnsiString& description) override {
        Widget()->setAccessibleName(QString::fromStdString(name));
        Widget()->setAccessibleDescription(QString::fromStdString(description));
    }
};
}  // namespace vcl::qt
