// The application's loop over the Win32 API, the modal message box, the user's decimal
// separator, the layer's hidden window, and the ends a window program meets (the session
// ends, the console it was started from is closed or gets Ctrl+C).
// windows.h first: commctrl.h needs it.
#include "vcl/win32/Win32Control.h"
// (after Win32Control.h)
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "vcl/core/Application.h"
#include "vcl/core/UserDecimalSeparator.h"

namespace {
// Ctrl+C, Ctrl+Break or the close of the console the program was started from, log-off or
// shutdown seen through it: the main form closes as its close button does (a run stops after
// its pass; the program ends with 0). The handler runs on a thread of the system's: it only
// posts the close to the window. A second one gets the default, which ends a program that
// cannot close (a message box waiting for OK).
BOOL WINAPI CloseOnConsoleEvent(DWORD /*event*/) {
    static LONG seen = 0;
    if (InterlockedIncrement(&seen) > 1) return FALSE;
    TForm* form = Application->MainForm;
    return form != nullptr && PostMessageW(vcl::win32::HandleOf(*form), WM_CLOSE, 0, 0) != 0;
}

// Hands a message to its window; keyboard navigation between a form's controls first.
void Deliver(MSG& message) {
    HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && vcl::win32::IsFormWindow(root) && IsDialogMessageW(root, &message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}
LRESULT CALLBACK LayerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        return vcl::win32::Guarded([&] {
            vcl::win32::TimerTicked(wParam);
            return LRESULT{0};
        });
    }
    // A mark of ProcessPending that a modal loop (a message box) dispatched: nothing to do.
    if (message == vcl::win32::kEndOfWaiting) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

HWND vcl::win32::LayerWindow() {
    static const HWND window = MakeMessageWindow(L"StreamdetLayer", LayerProcedure);
    return window;
}

// Windows always has its window system.
bool vcl::native::PrepareDisplay(const char* /*program*/, const char* /*hint*/) { return true; }

int vcl::ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags) {
    HWND owner =
        Application->MainForm != nullptr ? vcl::win32::HandleOf(*Application->MainForm) : nullptr;
    const UINT icon = (flags & MB_ICONSTOP) != 0 ? MB_ICONSTOP : 0;
    MessageBoxW(owner, vcl::win32::Widen(text).c_str(), vcl::win32::Widen(caption).c_str(),
                MB_OK | icon | (owner == nullptr ? MB_TASKMODAL : 0));
    return IDOK;
}

bool vcl::native::Start() {
    static bool started = false;
    if (started) return false;
    started = true;
    // COM for the accessible texts' annotations (Win32Control.cpp), on the window's thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    SetConsoleCtrlHandler(CloseOnConsoleEvent, TRUE);
    return true;
}

AnsiString vcl::native::DesktopDecimalSeparator() { return vcl::UserDecimalSeparator(); }

void vcl::native::RunLoop() {
    MSG message;
    while (!Application->Terminated && GetMessageW(&message, nullptr, 0, 0) > 0) Deliver(message);
    // The loop ends at Terminate, before the WM_QUIT it posted: taken here, it would otherwise
    // end every later ProcessMessages before the timers (a second run of the application in
    // the same thread, as the tests make).
    PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// What is waiting when it is called is dispatched: the posted messages up to a mark posted
// now, then input, painting and the timers that are due. What the handlers post meanwhile
// waits for the next call, as on the Qt backend, so a handler that posts again cannot keep
// one call going for ever. WM_QUIT stays in the queue for Run.
void vcl::native::ProcessPending() {
    // The marks of the calls under way, outermost first (a handler may call again).
    static std::vector<LPARAM> marks;
    static LPARAM lastMark = 0;
    const LPARAM mark = ++lastMark;
    marks.push_back(mark);
    struct Done {
        ~Done() { marks.pop_back(); }
    } done;
    HWND layer = vcl::win32::LayerWindow();
    PostMessageW(layer, vcl::win32::kEndOfWaiting, 0, mark);
    bool postedPhase = true;
    MSG message;
    for (;;) {
        bool got = false;
        if (postedPhase) {
            got = PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0;
            // The mark was taken by a modal loop (a message box) inside a handler.
            if (!got) postedPhase = false;
        }
        if (!postedPhase && !got) {
            got = PeekMessageW(&message, nullptr, 0, 0,
                               PM_REMOVE | PM_QS_INPUT | PM_QS_PAINT | PM_QS_SENDMESSAGE) != 0 ||
                  PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) != 0;
            if (!got) break;
        }
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (message.hwnd == layer && message.message == vcl::win32::kEndOfWaiting) {
            if (message.lParam == mark) postedPhase = false;
            // The mark of an enclosing call, met by a nested one: left for its owner. (One
            // of a call that ended at WM_QUIT is dropped.)
            else if (std::find(marks.begin(), marks.end(), message.lParam) != marks.end())
                PostMessageW(layer, vcl::win32::kEndOfWaiting, 0, message.lParam);
            continue;
        }
        Deliver(message);
    }
}

void vcl::native::Quit() { PostQuitMessage(0); }
