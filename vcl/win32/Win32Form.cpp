// A form's native half on Win32: a top-level window of the layer's class that paints its
// client area in the form's colour, colours its labels' text, passes its buttons' clicks on,
// and hands close requests, the end of the session and DPI changes to the form.
#include <map>
#include <vector>

#include "vcl/win32/Win32Control.h"

namespace vcl::win32 {
namespace {
// The brush the form paints its client area with (a system colour's own brush).
HBRUSH BackgroundBrush(TColor color) {
    // One brush per plain colour, kept for the life of the program; callers must not delete what
    // they get.
    static std::map<TColor, HBRUSH> brushes;
    const auto bits = static_cast<std::uint32_t>(color);
    // A non-zero top byte marks a system colour whose index is the low byte: 0xFF00000F gives
    // index 15.
    if ((bits & 0xFF000000u) != 0) return GetSysColorBrush(static_cast<int>(bits & 0xFFu));
    auto& brush = brushes[color];
    if (brush == nullptr) brush = CreateSolidBrush(ColorRef(color));
    return brush;
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

const wchar_t* FormClass() {
    // The class is registered once, when the first form asks for its name, and so before that
    // form's window is made.
    static const wchar_t* const name = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = L"StreamdetForm";
        RegisterClassExW(&windowClass);
        return L"StreamdetForm";
    }();
    return name;
}

class Win32Form : public Win32Native<NativeForm> {
public:
    explicit Win32Form(TForm& form)
        : Win32Native(FormClass(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), form_(form) {
        // Made here and not in a base constructor: creation already sends messages, and
        // FormProcedure finds a Win32Form by dynamic_cast only once the bases are built. The
        // members Message uses are set by then too.
        MakeWindow(nullptr);
    }

    void SetColour(TColor colour) override {
        colour_ = colour;
        if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
    }

    void Show(const std::vector<NativeControl*>& tabOrder) override {
        // Tab moves on in the windows' order.
        HWND after = HWND_TOP;
        // Each window is put directly behind the one before it: for A, B, C, A goes to the top, B
        // below A and C below B.
        for (NativeControl* control : tabOrder) {
            HWND window = WindowOf(*control).Handle();
            SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            after = window;
        }
        ShowWindow(Handle(), SW_SHOW);
        UpdateWindow(Handle());
        HWND focus = GetFocus();
        // Focus already on one of the form's controls stays there, so showing the form again does
        // not move it.
        if (!tabOrder.empty() && (focus == nullptr || !IsChild(Handle(), focus)))
            SetFocus(WindowOf(*tabOrder.front()).Handle());
    }

    // Sent, not posted: the request has been handled, or refused, when this returns.
    void Close() override { SendMessageW(Handle(), WM_CLOSE, 0, 0); }

    LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    TForm& form_;
    TColor colour_ = clBtnFace;
};

LRESULT Win32Form::Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // lParam is null for a command that comes from no control; WindowOf then gives null
            // and the command is ignored.
            if (Win32Window* control = WindowOf(reinterpret_cast<HWND>(lParam)))
                control->Commanded(HIWORD(wParam));
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            // The text background has to match the brush returned below, or the characters would
            // stand in boxes of another colour.
            SetBkColor(dc, ColorRef(colour_));
            if (Win32Window* control = WindowOf(reinterpret_cast<HWND>(lParam)))
                if (const std::optional<COLORREF> text = control->TextColour())
                    SetTextColor(dc, *text);
            return reinterpret_cast<LRESULT>(BackgroundBrush(colour_));
        }
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, BackgroundBrush(colour_));
            return 1;
        }
        case WM_CLOSE:
            // The default handling would destroy the window. Hiding it keeps the handle valid, so
            // the form can be shown again and the destructor still owns the window.
            if (form_.HandleClose()) ShowWindow(window, SW_HIDE);
            return 0;
        // The session ends (log off, shutdown): as a close, the run stops after its pass and
        // the program ends with 0.
        case WM_QUERYENDSESSION:
            // The answer is TRUE even if the form refuses to close, so the form does not hold up
            // the end of the session.
            if (Application->MainForm == &form_) form_.Close();
            return TRUE;
        case WM_ENDSESSION:
            // wParam is 0 when the session goes on after all. Otherwise the close is requested
            // again, as the process may be ended once this returns.
            if (wParam != 0 && Application->MainForm == &form_) form_.Close();
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // The suggested rectangle is already in pixels at the new DPI; ApplyBounds would scale
            // it a second time. The form is told of the change only after the window has moved.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            form_.MetricsChanged();
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Messages that come before WM_NCCREATE, or after the link is removed, find no form and get the
// default handling.
LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The parameter is the Win32Window pointer MakeWindow passed, the exact type WindowOf
        // casts back to; a pointer to another base would be misread.
        SetPropW(window, kNativeProperty, creation->lpCreateParams);
    }
    if (message == WM_NCDESTROY) RemovePropW(window, kNativeProperty);
    auto* form = dynamic_cast<Win32Form*>(WindowOf(window));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return Guarded([&] { return form->Message(window, message, wParam, lParam); });
}
}  // namespace

bool IsFormWindow(HWND window) { return dynamic_cast<Win32Form*>(WindowOf(window)) != nullptr; }
}  // namespace vcl::win32

std::unique_ptr<vcl::NativeForm> vcl::native::MakeForm(TForm& form) {
    return std::make_unique<vcl::win32::Win32Form>(form);
}
