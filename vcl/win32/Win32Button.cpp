// A button's native half on Win32: a BUTTON window that Space, Enter and Return press.
// windows.h first: commctrl.h needs it.
#include "vcl/win32/Win32Control.h"
// (after Win32Control.h)
#include <commctrl.h>

namespace vcl::win32 {
namespace {
// Enter and Return press the focused button, as Space does; a held key presses it once (the
// keyboard's repeats come as more key-downs marked as down before, bit 30).
LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR /*id*/, DWORD_PTR button) {
    if (message == WM_GETDLGCODE && lParam != 0) {
        const auto* keyMessage = reinterpret_cast<const MSG*>(lParam);
        if (keyMessage->message == WM_KEYDOWN && keyMessage->wParam == VK_RETURN)
            return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTMESSAGE;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        if ((lParam & (LPARAM{1} << 30)) != 0) return 0;
        return Guarded([&] {
            reinterpret_cast<TButton*>(button)->Click();
            return LRESULT{0};
        });
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

class Win32Button : public Win32Native<NativeControl> {
public:
    explicit Win32Button(TButton& button)
        : Win32Native(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP), button_(button) {}

    void Commanded(WORD code) override {
        if (code == BN_CLICKED) button_.Click();
    }

protected:
    void Created() override {
        SetWindowSubclass(Handle(), ButtonProcedure, 1, reinterpret_cast<DWORD_PTR>(&button_));
    }

private:
    TButton& button_;
};
}  // namespace
}  // namespace vcl::win32

std::unique_ptr<vcl::NativeControl> vcl::native::MakeButton(TButton& button) {
    return std::make_unique<vcl::win32::Win32Button>(button);
}
