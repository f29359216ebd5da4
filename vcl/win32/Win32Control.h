#pragma once
// What the Win32 native halves share: each owns its window (a window of the layer's class for a
// form, BUTTON, STATIC), made once the control has a parent (a form's at once), and shows the
// common properties on it. Lengths come at 96 DPI and are scaled to the monitor's DPI at the
// window; texts are UTF-8 here and UTF-16 at the API.
#include "vcl/win32/Api.h"
// (after Api.h)
#include <optional>

#include "vcl/core/Application.h"
#include "vcl/forms/Forms.h"
#include "vcl/forms/Native.h"

namespace vcl::win32 {
constexpr int kDesignDpi = 96;
// The window property that leads from a window of the layer to its native half.
constexpr const wchar_t* kNativeProperty = L"StreamdetControl";

// The window of a native half.
class Win32Window {
public:
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Null until the control has a parent (a form's exists from the start).
    HWND Handle() const { return handle_; }
    // The font the window shows (scaled to the window's DPI).
    HFONT FontHandle() const { return fontHandle_; }
    // The DPI the window is shown at (96 before it exists).
    int Dpi() const;

    // The window told its parent `code` (WM_COMMAND).
    virtual void Commanded(WORD /*code*/) {}
    // The colour its parent paints the window's text in, if it chooses one.
    virtual std::optional<COLORREF> TextColour() const { return std::nullopt; }

protected:
    Win32Window(const wchar_t* windowClass, DWORD style)
        : windowClass_(windowClass), style_(style) {}
    virtual ~Win32Window();

    // Makes the window (a child of `parent`, or top-level without one), replacing any before.
    void MakeWindow(HWND parent);
    // The window has just been made.
    virtual void Created() {}
    void ApplyBounds(int left, int top, int width, int height);
    void ApplyFont(const TFont& font);
    void ApplyText(const AnsiString& text);
    // A length at 96 DPI as the window's pixels, and back (rounded up).
    int Scaled(int length) const;
    int Unscaled(int pixels) const;

private:
    const wchar_t* windowClass_;
    DWORD style_;
    HWND handle_ = nullptr;
    HFONT fontHandle_ = nullptr;
};

// A window procedure's body: whatever escapes it is shown, never unwound through the
// system's frames.
template <class Body>
LRESULT Guarded(Body body) {
    try {
        return body();
    } catch (...) {
        Application->HandleException();
        return 0;
    }
}

// Gives `window` the accessible name and description assistive tools read (through the
// system's IAccPropServices; an empty text leaves the window's own). Where the system has no
// such service (Wine), a window is called by its text.
void AnnotateAccessibleTexts(HWND window, const AnsiString& name, const AnsiString& description);

// Whether `window` is a form's.
bool IsFormWindow(HWND window);
// The layer's hidden window got WM_TIMER for the timer `id`.
void TimerTicked(UINT_PTR id);

// The native half of the window `window` (null for any other window).
Win32Window* WindowOf(HWND window);
// The window of a native half, and of a control, for the layer and its tests.
Win32Window& WindowOf(const NativeControl& native);
inline HWND HandleOf(const TControl& control) { return WindowOf(control.Native()).Handle(); }

// A native half over a window: the common properties; each control's file adds its own.
template <class Native>
class Win32Native : public Native, public Win32Window {
public:
    using Win32Window::Win32Window;

    void SetParent(NativeControl* parent) override {
        HWND parentWindow = parent != nullptr ? WindowOf(*parent).Handle() : nullptr;
        if (Handle() != nullptr && GetParent(Handle()) == parentWindow) return;
        MakeWindow(parentWindow);
    }
    void SetBounds(int left, int top, int width, int height) override {
        ApplyBounds(left, top, width, height);
    }
    void SetText(const AnsiString& text) override { ApplyText(text); }
    void SetFont(const TFont& font) override { ApplyFont(font); }
    void SetVisible(bool visible) override {
        if (Handle() != nullptr) ShowWindow(Handle(), visible ? SW_SHOW : SW_HIDE);
    }
    void SetAccessibleTexts(const AnsiString& name, const AnsiString& description) override {
        AnnotateAccessibleTexts(Handle(), name, description);
    }
};
}  // namespace vcl::win32
