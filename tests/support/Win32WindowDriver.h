#pragma once
// Input and time for the window suites on the Win32 backend, as WindowDriver.h gives them on
// Qt: clicks and keys posted to the control's window as the system would deliver them (so
// they arrive inside message dispatch), actions at a later dispatch, and a loop that
// dispatches for a while.
#include "vcl/win32/Api.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "vcl/win32/Forms.h"

namespace testsupport {
namespace detail {
using Action = std::function<void()>;

// The actions waiting for their message or their timer, by id.
inline std::map<UINT_PTR, Action>& Waiting() {
    static std::map<UINT_PTR, Action> waiting;
    return waiting;
}

constexpr UINT kRunAction = WM_APP + 1;

inline LRESULT CALLBACK DriverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunAction || message == WM_TIMER) {
        if (message == WM_TIMER) KillTimer(window, wParam);
        const auto found = Waiting().find(wParam);
        if (found == Waiting().end()) return 0;
        Action action = std::move(found->second);
        Waiting().erase(found);
        action();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

inline HWND DriverWindow() {
    static const HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DriverProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"StreamdetTestDriver";
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, L"StreamdetTestDriver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }();
    return window;
}

inline UINT_PTR Keep(Action action) {
    static UINT_PTR lastId = 0;
    Waiting()[++lastId] = std::move(action);
    return lastId;
}
}  // namespace detail

// Press and release in the middle of the control, queued behind what is already pending.
inline void PostClick(TControl* control) {
    RECT client;
    GetClientRect(control->Handle(), &client);
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    PostMessageW(control->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    PostMessageW(control->Handle(), WM_LBUTTONUP, 0, middle);
}

// A key pressed and released on the focused window, as the keyboard delivers it.
inline void PostKey(WORD virtualKey) {
    HWND focus = GetFocus();
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    PostMessageW(focus, WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
    PostMessageW(focus, WM_KEYUP, virtualKey,
                 1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{3} << 30));
}

// Runs `action` from message dispatch after `ms` milliseconds (0: at the next dispatch).
inline void Later(int ms, std::function<void()> action) {
    const UINT_PTR id = detail::Keep(std::move(action));
    if (ms == 0) PostMessageW(detail::DriverWindow(), detail::kRunAction, id, 0);
    else SetTimer(detail::DriverWindow(), id, static_cast<UINT>(ms), nullptr);
}

// Runs `action` from the n-th message dispatch from now (n >= 1): a run dispatches once per
// pass, so this counts passes. Messages posted while dispatching wait for the next dispatch.
inline void AtDispatch(int n, std::function<void()> action) {
    Later(0, [n, action = std::move(action)]() mutable {
        if (n <= 1) action();
        else AtDispatch(n - 1, std::move(action));
    });
}

// Dispatches messages for `ms` milliseconds.
inline void DispatchFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        Application->ProcessMessages();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// The window's text, as UTF-8.
inline std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return vcl::win32::Narrow(text);
}

// The control's window rectangle in its parent's client coordinates, in pixels.
inline RECT BoundsInParent(TControl* control) {
    RECT bounds;
    GetWindowRect(control->Handle(), &bounds);
    MapWindowPoints(HWND_DESKTOP, GetParent(control->Handle()), reinterpret_cast<POINT*>(&bounds),
                    2);
    return bounds;
}

// The font the control's window draws with.
inline LOGFONTW FontOf(TControl* control) {
    LOGFONTW font{};
    // The API hands the handle over as the message's integer result.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(control->Handle(), WM_GETFONT, 0, 0));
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
inline COLORREF PaintedTextColour(TLabel* label) {
    HDC dc = CreateCompatibleDC(nullptr);
    SendMessageW(GetParent(label->Handle()), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(label->Handle()));
    const COLORREF colour = GetTextColor(dc);
    DeleteDC(dc);
    return colour;
}
}  // namespace testsupport
