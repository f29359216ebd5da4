#pragma once
// The forms and controls the program is made of, the same on every window system: each holds
// its properties as values, its events, and the rules between them (a control follows its
// parent's font until given its own, a form asks OnClose before it closes, the focus follows
// TabOrder, a label takes the size of its text). Every write reaches the window system
// through the control's native half (vcl/forms/Native.h), which the build takes from one
// window system's folder.
#include <memory>
#include <optional>

#include "vcl/core/AnsiString.h"
#include "vcl/core/Classes.h"
#include "vcl/forms/Font.h"
#include "vcl/forms/Native.h"
#include "vcl/forms/Property.h"
#include "vcl/forms/Types.h"

class TControl : public TComponent {
public:
    ~TControl() override;

    vcl::Property<int> Left, Top, Width, Height;
    vcl::Property<AnsiString> Caption;
    vcl::Property<bool> ParentFont{true};
    vcl::Property<bool> Visible{true};
    // What the control is for, for assistive tools. A label is called so and its caption is
    // heard as its description, so that its readout stays audible; a button is called by its
    // caption, as it is seen, and this text is its description.
    vcl::Property<AnsiString> AccessibleName;
    TFont* const Font;

    // Places the control on `parent`, whose font it takes while ParentFont holds.
    void SetParent(TControl* parent);
    TControl* Parent() const { return parent_; }

    // The window system's half, for the window system's own code and its tests.
    vcl::NativeControl& Native() const { return *native_; }
    // Called by the window system when the screen's scaling changed: the font and the bounds
    // are pushed again.
    virtual void MetricsChanged();

protected:
    TControl(TComponent* owner, std::unique_ptr<vcl::NativeControl> native);
    // The native half shows the current caption / font; a control with its own rules adds them.
    virtual void CaptionChanged();
    virtual void FontChanged();
    void PushBounds();
    // Whether the caption is what the control is called (a button's): AccessibleName then
    // describes it.
    virtual bool CaptionNamesIt() const { return false; }

private:
    void PushAccessibleTexts();

    std::unique_ptr<TFont> font_;
    std::unique_ptr<vcl::NativeControl> native_;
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

    // The window system's close request. Returns whether the form closes; closing the main
    // form ends the application's run.
    bool HandleClose();
    void MetricsChanged() override;
    vcl::NativeForm& NativeWindow() const;

protected:
    // Controls that follow the form's font follow its changes.
    void FontChanged() override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);
    // The label takes the size of its text, so no readout is clipped.
    vcl::Property<bool> AutoSize{true};
    // With AutoSize: Width and Height become those of the text in the label's font.
    void AdjustBounds();
    void MetricsChanged() override;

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

protected:
    bool CaptionNamesIt() const override { return true; }
};

// Ticks every Interval milliseconds while Enabled, calling OnTimer from message dispatch.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;
    vcl::Property<bool> Enabled{true};
    vcl::Property<unsigned> Interval{1000};
    TNotifyEvent OnTimer;
    // Design position of the non-visual component; no effect.
    int Left = 0, Top = 0;

    // Called by the window system when the interval has passed.
    void Tick();

private:
    void Update();
    std::unique_ptr<vcl::NativeTimer> native_;
};
