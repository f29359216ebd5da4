#pragma once
// Forms and controls over Qt Widgets: each control owns its Qt object, keeps its properties as
// values and pushes every write to the widget. Handlers are plain callables; the layer calls
// them through vcl::Dispatch, so an exception from a handler is shown and never crosses Qt's
// frames.
#include <memory>

#include "vcl/core/AnsiString.h"
#include "vcl/core/Classes.h"
#include "vcl/forms/Font.h"
#include "vcl/forms/Property.h"
#include "vcl/forms/Types.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class TControl : public TComponent {
public:
    ~TControl() override;

    vcl::Property<int> Left, Top, Width, Height;
    vcl::Property<AnsiString> Caption;
    vcl::Property<bool> ParentFont{true};
    vcl::Property<bool> Visible{true};
    // What assistive tools call the control. With a name, they hear the caption as its
    // description, so a label's readout and a button's state stay audible.
    vcl::Property<AnsiString> AccessibleName;
    TFont* const Font;

    // Places the control on `parent` (its widget becomes a child of the parent's).
    void SetParent(TControl* parent);
    TControl* Parent() const { return parent_; }
    QWidget* Widget() const { return widget_; }

protected:
    TControl(TComponent* owner, QWidget* widget);
    // The widget shows the current caption / font; a control with its own rules overrides.
    virtual void CaptionChanged();
    virtual void FontChanged();
    void ApplyGeometry();
    void ApplyAccessibleTexts();

private:
    std::unique_ptr<TFont> font_;
    QWidget* widget_;
    TControl* parent_ = nullptr;
};

class TForm : public TControl {
public:
    explicit TForm(TComponent* Owner);
    ~TForm() override;

    vcl::Property<TColor> Color{clBtnFace};
    // Asked before the form closes; caNone keeps it open.
    TCloseEvent OnClose;

    // Shows the window with the focus on the control first in the tab order.
    void Show();
    // Closes the form as the window's close button does (OnClose may refuse).
    void Close();

    // The window system's close request. Returns whether the form closes.
    bool HandleClose();

protected:
    void FontChanged() override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);
    // The label takes the size of its text, so no readout is clipped.
    vcl::Property<bool> AutoSize{true};
    QLabel* LabelWidget() const;
    // With AutoSize: Width and Height become those of the text in the label's font.
    void AdjustBounds();

protected:
    void CaptionChanged() override;
    void FontChanged() override;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* Owner);
    vcl::Property<int> TabOrder{0};
    TNotifyEvent OnClick;
    // As a click: calls OnClick through the dispatcher.
    void Click();
    QPushButton* ButtonWidget() const;

protected:
    void CaptionChanged() override;
};

// Ticks every Interval milliseconds while Enabled, on time (no coarse drift), calling OnTimer
// from message dispatch.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;
    vcl::Property<bool> Enabled{true};
    vcl::Property<unsigned> Interval{1000};
    TNotifyEvent OnTimer;
    // Design position of the non-visual component; no effect.
    int Left = 0, Top = 0;

private:
    void Update();
    QTimer* timer_;
};

namespace vcl {
// The presenter of the window program: a modal dialog with the text, the caption and one OK
// button; returns IDOK when it is closed.
int ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags);

// True when a window system is named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM set).
bool HasDisplay();

// What the program does when the named window system cannot be started (no server at
// DISPLAY, a name that is no display, no such platform plugin): called from Initialize in
// place of Qt's abort, after Qt's own lines about it were dropped. It ends the process; if it
// returns, Qt aborts as it would have.
using WindowSystemFailure = void (*)();
void OnWindowSystemFailure(WindowSystemFailure failure);
}  // namespace vcl
