#pragma once
// What the Win32-only suites read from the windows, besides the shared driver
// (WindowDriver.h, implemented for Win32 in Win32WindowDriver.cpp over these).
#include "vcl/win32/Api.h"
// (after Api.h)
#include <string>

#include "vcl/win32/Win32Control.h"

namespace testsupport {
// The window's text, as UTF-8.
inline std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return vcl::win32::Narrow(text);
}

// The control's window rectangle in its parent's client coordinates, in pixels.
inline RECT BoundsInParent(const TControl* control) {
    RECT bounds;
    GetWindowRect(vcl::win32::HandleOf(*control), &bounds);
    MapWindowPoints(HWND_DESKTOP, GetParent(vcl::win32::HandleOf(*control)),
                    reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

// The font the control's window draws with.
inline LOGFONTW FontOf(const TControl* control) {
    LOGFONTW font{};
    const LRESULT result = SendMessageW(vcl::win32::HandleOf(*control), WM_GETFONT, 0, 0);
    // The API hands the handle over as the message's integer result.
    const auto handle = reinterpret_cast<HFONT>(result);  // NOLINT(performance-no-int-to-ptr)
    GetObjectW(handle, sizeof font, &font);
    return font;
}

// The message box this thread shows (a dialog of class #32770), or null.
inline HWND MessageBoxWindow() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t className[16] = {};
            GetClassNameW(window, className, 16);
            if (std::wstring(className) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;  // NOLINT(performance-no-int-to-ptr)
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The text colour a label is painted with: what its form answers to WM_CTLCOLORSTATIC.
inline COLORREF PaintedTextColour(const TLabel* label) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(GetParent(vcl::win32::HandleOf(*label)), WM_CTLCOLORSTATIC,
                 reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(vcl::win32::HandleOf(*label)));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}
}  // namespace testsupport
