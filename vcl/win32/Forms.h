#pragma once
// Forms and controls over the Win32 API: each control owns its window (a window of the
// layer's class for a form, BUTTON, STATIC), keeps its properties as values and pushes every
// write to the window. Lengths are at 96 DPI, as the form description gives them, and scaled
// to the monitor's DPI at the window. Texts are UTF-8 here and UTF-16 at the API. Handlers
// are plain callables; the layer calls them through vcl::Dispatch, and no exception crosses
// a window procedure.
// (windows.h stays out of this header: its MessageBox macro would rename the application's
// member of that name.)
#include <memory>

#include "vcl/core/AnsiString.h"
#include "vcl/core/Classes.h"
#include "vcl/forms/Font.h"
#include "vcl/forms/Property.h"
#include "vcl/forms/Types.h"

// As windows.h declares them.
struct HWND__;
using HWND = HWND__*;
struct HFONT__;
using HFONT = HFONT__*;

class TControl : public TComponent {
public:
    ~TControl() override;

    vcl::Property<int> Left, Top, Width, Height;
    vcl::Property<AnsiString> Caption;
    vcl::Property<bool> ParentFont{true};
    vcl::Property<bool> Visible{true};
    // What assistive tools call the control; its caption is then their description.
    vcl::Property<AnsiString> AccessibleName;
    TFont* const Font;

    // Places the control on `parent`: its window is made as a child of the parent's.
    void SetParent(TControl* parent);
    TControl* Parent() const { return parent_; }
    // The control's window; null for a control that has no parent yet.
    HWND Handle() const;
    // The font its window shows (scaled to the window's DPI).
    HFONT FontHandle() const;
    // The DPI the window is shown at (96 before it exists).
    int Dpi() const;

    // Called by the layer's window procedures (vcl/win32): the window's DPI changed.
    virtual void DpiChanged();

protected:
    // `windowClass` and `style` make the window once the control has a parent; a form makes
    // its own at once (MakeWindow).
    TControl(TComponent* owner, const wchar_t* windowClass, unsigned long style);
    // The window shows the current caption / font; a control with its own rules overrides.
    virtual void CaptionChanged();
    virtual void FontChanged();
    // The window has just been made (properties are applied after this).
    virtual void Created();
    void MakeWindow(HWND parent, unsigned long style);
    void ApplyGeometry();
    void ApplyFont();
    // A length at 96 DPI as the window's pixels, and back (rounded up).
    int Scaled(int length) const;
    int Unscaled(int pixels) const;

private:
    void ApplyAccessibleTexts();

    std::unique_ptr<TFont> font_;
    const wchar_t* windowClass_;
    unsigned long style_;
    HWND handle_ = nullptr;
    HFONT fontHandle_ = nullptr;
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
    // The window's client area colour, as the layer paints it (0x00BBGGRR).
    unsigned long BackgroundColour() const;
    void DpiChanged() override;

protected:
    void FontChanged() override;
    void CaptionChanged() override;
    void Created() override;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* Owner);
    // The label takes the size of its text, so no readout is clipped.
    vcl::Property<bool> AutoSize{true};
    // With AutoSize: Width and Height become those of the text in the label's font.
    void AdjustBounds();
    // The colour the label's text is drawn in (0x00BBGGRR).
    unsigned long TextColour() const;
    void DpiChanged() override;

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
    void Created() override;
};

// Ticks every Interval milliseconds while Enabled (SetTimer), calling OnTimer from message
// dispatch.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* Owner);
    ~TTimer() override;
    vcl::Property<bool> Enabled{true};
    vcl::Property<unsigned> Interval{1000};
    TNotifyEvent OnTimer;
    // Design position of the non-visual component; no effect.
    int Left = 0, Top = 0;

    // Called by the layer when the system timer ticks.
    void Tick();

private:
    void Update();
    unsigned long long id_;
    bool running_ = false;
};

namespace vcl {
// The presenter of the window program: MessageBoxW, modal to the main form, with the text,
// the caption and one OK button; returns IDOK when it is closed.
int ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags);

// True when windows can be shown: always on Windows.
bool HasDisplay();

// What the program does when the window system cannot be started. Windows always has one:
// kept for the entry, which is the same on both systems, and never called.
using WindowSystemFailure = void (*)();
inline void OnWindowSystemFailure(WindowSystemFailure) {}
}  // namespace vcl
