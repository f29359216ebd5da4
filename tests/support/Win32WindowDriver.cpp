// The window suites' driver on Win32 (under Wine on an X display).
#include "tests/support/Win32WindowDriver.h"

#include <chrono>
#include <map>
#include <utility>

#include "tests/support/WindowDriver.h"
#include "vcl/core/Application.h"

using vcl::win32::HandleOf;

namespace testsupport {
namespace {
using Action = std::function<void()>;

// The actions waiting for their message or their timer, by id.
std::map<UINT_PTR, Action>& Waiting() {
    // Keep fills this map and DriverProcedure empties it; the id is the key here and also the
    // wParam of the message or timer that comes back.
    static std::map<UINT_PTR, Action> waiting;
    return waiting;
}

constexpr UINT kRunAction = WM_APP + 1;

LRESULT CALLBACK DriverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunAction || message == WM_TIMER) {
        // A Win32 timer fires again and again until it is killed, and the action must run once.
        if (message == WM_TIMER) KillTimer(window, wParam);
        const auto found = Waiting().find(wParam);
        if (found == Waiting().end()) return 0;
        // The action is taken out of the map before it runs, because it may call Later or dispatch
        // messages itself; a nested message with the same id then finds nothing to run a second
        // time.
        Action action = std::move(found->second);
        Waiting().erase(found);
        action();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND DriverWindow() {
    // Made at the first use and kept. Its messages arrive on the thread that made it, so that
    // thread has to dispatch them.
    static const HWND window =
        vcl::win32::MakeMessageWindow(L"StreamdetTestDriver", DriverProcedure);
    return window;
}

UINT_PTR Keep(Action action) {
    static UINT_PTR lastId = 0;
    // Ids start at 1 and are not reused, so a late message cannot run another action.
    Waiting()[++lastId] = std::move(action);
    return lastId;
}
}  // namespace

void PostClick(TControl* control) {
    HWND window = HandleOf(*control);
    RECT client;
    GetClientRect(window, &client);
    // A client rectangle starts at (0, 0), so right and bottom are its size: 75 by 25 gives the
    // point (37, 12), x in the low word and y in the high word.
    const LPARAM middle = MAKELPARAM(client.right / 2, client.bottom / 2);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, middle);
    PostMessageW(window, WM_LBUTTONUP, 0, middle);
}

void PostKey(Key key, int repeats) {
    HWND focus = GetFocus();
    const WORD virtualKey = key == Key::Tab ? VK_TAB : key == Key::Space ? VK_SPACE : VK_RETURN;
    const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Enter is Return's key on the keypad: the same key code, marked extended.
    const LPARAM extended = key == Key::Enter ? LPARAM{1} << 24 : 0;
    // Bits 0 to 15 hold the repeat count, 1, and bits 16 to 23 the scan code: Enter with scan code
    // 0x1C gives 0x011C0001.
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | extended;
    PostMessageW(focus, WM_KEYDOWN, virtualKey, down);
    // The keyboard repeats a held key as more key-downs whose bit 30 says it was down before.
    for (int i = 0; i < repeats; ++i)
        PostMessageW(focus, WM_KEYDOWN, virtualKey, down | (LPARAM{1} << 30));
    // Bits 30 and 31 say that the key was down and is now going up. With repeats = 2 the queue
    // holds three key-downs and this one key-up.
    PostMessageW(focus, WM_KEYUP, virtualKey, down | (LPARAM{3} << 30));
}

// Sent, not posted: the call returns after the form has handled WM_CLOSE.
void PressCloseButton(TForm* form) { SendMessageW(HandleOf(*form), WM_CLOSE, 0, 0); }

void Later(int ms, std::function<void()> action) {
    const UINT_PTR id = Keep(std::move(action));
    // Zero goes through the queue and not a timer: WM_TIMER is delivered only when no posted
    // message is waiting and has a minimum delay, while a posted action keeps its place among
    // posted clicks and keys.
    if (ms == 0) PostMessageW(DriverWindow(), kRunAction, id, 0);
    else SetTimer(DriverWindow(), id, static_cast<UINT>(ms), nullptr);
}

void DispatchFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        Application->ProcessMessages();
        // The conversion cuts off fractions, so 0.4 ms left becomes 0; the 1 added below makes
        // that a short wait instead of a busy loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // No handles are given, so input or the timeout ends the wait. MWMO_INPUTAVAILABLE makes
        // it return also for input that was already seen but is still in the queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()) + 1, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

std::string ShownText(const TControl* control) { return WindowText(HandleOf(*control)); }

Bounds ShownBounds(const TControl* control) {
    HWND window = HandleOf(*control);
    RECT r;
    if (GetParent(window) == nullptr) GetWindowRect(window, &r);
    else r = BoundsInParent(control);
    // The right and bottom edges are exclusive, so the differences are the sizes as they stand.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

Bounds ClientArea(const TForm* form) {
    HWND window = HandleOf(*form);
    RECT r;
    GetClientRect(window, &r);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

const char* const kFaceShownForMsSansSerif = "MS Shell Dlg 2";

ShownFont FontShown(const TControl* control) {
    const LOGFONTW font = FontOf(control);
    // A negative lfHeight gives the character height and a positive one the cell height; only the
    // sign is dropped, so -11 reads as 11.
    return {vcl::win32::Narrow(font.lfFaceName), font.lfHeight < 0 ? -font.lfHeight : font.lfHeight,
            font.lfWeight >= FW_BOLD};
}

Extent TextExtent(const TControl* control) {
    HWND window = HandleOf(*control);
    HDC dc = GetDC(window);
    // A DC from GetDC starts with the system font, so without this the text would be measured in
    // the wrong one.
    SelectObject(dc, vcl::win32::WindowOf(control->Native()).FontHandle());
    const std::wstring text = vcl::win32::Widen(ShownText(control));
    SIZE needed{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &needed);
    ReleaseDC(window, dc);
    return {needed.cx, needed.cy};
}

// A COLORREF already is 0x00BBGGRR, so nothing is converted.
std::uint32_t TextColourShown(const TLabel* label) { return PaintedTextColour(label); }

const TControl* FocusedControl(const TForm* form) {
    HWND focus = GetFocus();
    for (int i = 0; i < form->ComponentCount(); ++i)
        if (auto* control = dynamic_cast<const TControl*>(form->Components(i));
            control && HandleOf(*control) == focus)
            return control;
    return nullptr;
}

bool ShownVisible(const TForm* form) { return IsWindowVisible(HandleOf(*form)) != 0; }

MessageBoxShown OpenMessageBox() {
    HWND box = MessageBoxWindow();
    if (box == nullptr) return {};
    MessageBoxShown shown{true, "", WindowText(box), 0, false};
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        const std::wstring name = className;
        if (name == L"Button") ++shown.buttons;
        // A box's icon is a Static too, but without text; skipping empty ones keeps it from
        // replacing the message.
        if (name == L"Static" && !WindowText(child).empty()) shown.text = WindowText(child);
    }
    HWND owner = GetWindow(box, GW_OWNER);
    // A message box disables its owner while it is open, which is what shows it to be modal; a box
    // without an owner counts as modal.
    shown.modal = owner != nullptr ? !IsWindowEnabled(owner) : true;
    return shown;
}

void PressMessageBoxOk() {
    // This is the command a click on OK would send. It is posted, so the box is still open when
    // this returns.
    if (HWND box = MessageBoxWindow()) PostMessageW(box, WM_COMMAND, IDOK, 0);
}
}  // namespace testsupport
