#pragma once
// What the window suites do to a window and read back from it, the same on every window
// system: input posted as the window system would deliver it (so it arrives inside message
// dispatch), actions at a later dispatch, a loop that dispatches for a while, and what the
// window system shows (texts, bounds, fonts, colours, the focus, an open message box), read
// from its own objects rather than from the controls' properties. Each window system has its
// implementation (QtWindowDriver.cpp, Win32WindowDriver.cpp); a suite's binary links one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "vcl/forms/Forms.h"

namespace testsupport {
// --- Input ---------------------------------------------------------------------------------

// Press and release in the middle of the control, queued behind what is already pending.
void PostClick(TControl* control);

enum class Key { Tab, Space, Return, Enter };
// A key pressed and released on the focused control, queued; held for `repeats` auto-repeats
// of the keyboard in between.
void PostKey(Key key, int repeats = 0);

// Closes the form as its title bar's close button does, now (its close handling runs inside).
void PressCloseButton(TForm* form);

// --- Time ----------------------------------------------------------------------------------

// Runs `action` from message dispatch after `ms` milliseconds (0: at the next dispatch).
void Later(int ms, std::function<void()> action);

// Runs `action` from the n-th message dispatch from now (n >= 1): a run dispatches once per
// pass, so this counts passes whatever the speed of the arithmetic. What is posted while
// dispatching waits for the next dispatch.
inline void AtDispatch(int n, std::function<void()> action) {
    Later(0, [n, action = std::move(action)]() mutable {
        if (n <= 1) action();
        else AtDispatch(n - 1, std::move(action));
    });
}

// Dispatches messages for `ms` milliseconds.
void DispatchFor(int ms);

// Dispatches messages until `done` holds, or `limitMs` has passed (a guard against a hang, far
// beyond what any machine takes); returns whether it holds.
inline bool DispatchUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        DispatchFor(5);
    }
    return true;
}

// Runs `action` from message dispatch once `ready` holds (asked every few milliseconds, from
// dispatch), or once `limitMs` has passed (a guard against a hang: the test's checks then say
// what did not come).
inline void LaterWhen(std::function<bool()> ready, int limitMs, std::function<void()> action) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    struct Check {
        std::function<bool()> ready;
        std::function<void()> action;
        std::chrono::steady_clock::time_point end;
        void operator()() const {
            if (ready() || std::chrono::steady_clock::now() >= end) action();
            else Later(5, *this);
        }
    };
    Later(5, Check{std::move(ready), std::move(action), end});
}

// --- What the window system shows ----------------------------------------------------------

// A form's title, a button's or a label's text.
std::string ShownText(const TControl* control);

// In the window system's units (pixels at 96 DPI): a form's window on the screen (its outer
// rectangle, the frame included), a control's in its form's client area.
struct Bounds {
    int left, top, width, height;
    bool operator==(const Bounds&) const = default;
};
Bounds ShownBounds(const TControl* control);
// The form's client area on the screen, in the same units.
Bounds ClientArea(const TForm* form);

struct ShownFont {
    std::string face;
    int pixelHeight;  // of the characters, without leading
    bool bold;
};
ShownFont FontShown(const TControl* control);
// What each system shows for the form description's "MS Sans Serif".
extern const char* const kFaceShownForMsSansSerif;

// The size `control`'s text takes in the font it is shown with, in the units of ShownBounds.
struct Extent {
    int width, height;
};
Extent TextExtent(const TControl* control);

// The colour a label's text is drawn in, as 0x00BBGGRR.
std::uint32_t TextColourShown(const TLabel* label);

// The control of `form` that has the keyboard focus (null: none of them).
const TControl* FocusedControl(const TForm* form);

bool ShownVisible(const TForm* form);

struct MessageBoxShown {
    bool open = false;
    std::string text, caption;
    int buttons = 0;
    bool modal = false;  // the windows under it take no input meanwhile
};
// The message box open now, if any.
MessageBoxShown OpenMessageBox();
// Presses its OK button (it closes after this dispatch).
void PressMessageBoxOk();
}  // namespace testsupport
