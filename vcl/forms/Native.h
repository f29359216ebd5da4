#pragma once
// What a window system supplies to the controls of vcl/forms: the native half of each control
// and the application's loop. The controls (vcl/forms/Forms.h) hold every property, event and
// rule (font inheritance, close handling, tab order, labels sized to their text); a window
// system (vcl/qt, vcl/win32, ...) implements only what is declared here, and the build links
// exactly one of them.
//
// Conventions for every backend:
// - Lengths are at 96 DPI, as the form description gives them; a backend scales them to the
//   screen it shows them on and answers TextSize in the same units.
// - Texts are UTF-8.
// - Calls go from the control to its native half whenever a property changes. The native half
//   calls back only TButton::Click (the user pressed the button), TForm::HandleClose (the
//   window's close button or the system asks the form to close: closes when it returns true),
//   TTimer::Tick (the interval has passed, from message dispatch) and TControl::MetricsChanged
//   (the screen's scaling changed: the control pushes its font and bounds again).
// - Handlers are called through vcl::Dispatch by the controls; a backend lets no exception
//   cross the window system's frames (it calls Application->HandleException).
#include <memory>
#include <optional>
#include <vector>

#include "vcl/core/AnsiString.h"
#include "vcl/forms/Types.h"

class TFont;
class TForm;
class TLabel;
class TButton;
class TTimer;

namespace vcl {
// The native object of a visual control.
class NativeControl {
public:
    NativeControl() = default;
    NativeControl(const NativeControl&) = delete;
    NativeControl& operator=(const NativeControl&) = delete;
    virtual ~NativeControl() = default;

    // Becomes a child of `parent` (null: of nothing). A backend may make its window only here;
    // the control pushes every property again after this call, visibility last.
    virtual void SetParent(NativeControl* parent) = 0;
    // A control's rectangle in its form's client area; a form's: its window's outer rectangle
    // on the screen, the frame included (the client area is what the frame leaves).
    virtual void SetBounds(int left, int top, int width, int height) = 0;
    // The caption: a form's title, a button's or a label's text.
    virtual void SetText(const AnsiString& text) = 0;
    virtual void SetFont(const TFont& font) = 0;
    virtual void SetVisible(bool visible) = 0;
    // What assistive tools call the control, and what they read as its description.
    virtual void SetAccessibleTexts(const AnsiString& name, const AnsiString& description) = 0;
};

// A top-level window.
class NativeForm : public NativeControl {
public:
    // The client area's colour (0x00BBGGRR, or a system colour).
    virtual void SetColour(TColor colour) = 0;
    // Shows the window. `tabOrder` lists the controls that take the focus, in the order Tab
    // moves through them; the first gets the focus unless a control of the form has it.
    virtual void Show(const std::vector<NativeControl*>& tabOrder) = 0;
    // Asks the window to close as its close button does (TForm::HandleClose decides).
    virtual void Close() = 0;
};

// A line of text that does not take the focus.
class NativeLabel : public NativeControl {
public:
    struct Extent {
        int width, height;
    };
    // The size the current text takes in the current font (at 96 DPI); none while the label
    // cannot measure it (a window system that makes the window only with a parent).
    virtual std::optional<Extent> TextSize() const = 0;
};

// A periodic tick from message dispatch.
class NativeTimer {
public:
    NativeTimer() = default;
    NativeTimer(const NativeTimer&) = delete;
    NativeTimer& operator=(const NativeTimer&) = delete;
    virtual ~NativeTimer() = default;
    // Calls TTimer::Tick every `interval` milliseconds (> 0); a second Start begins the period
    // again.
    virtual void Start(unsigned interval) = 0;
    virtual void Stop() = 0;
};

namespace native {
// The native halves, made when the control is constructed (before any property is pushed).
std::unique_ptr<NativeForm> MakeForm(TForm& form);
std::unique_ptr<NativeLabel> MakeLabel(TLabel& label);
std::unique_ptr<NativeControl> MakeButton(TButton& button);
std::unique_ptr<NativeTimer> MakeTimer(TTimer& timer);

// Starts the window system for Application->Initialize, which may be called more than once;
// true the first time (the application then makes message boxes dialogs of this system).
bool Start();
// The decimal separator of the desktop's settings, as this window system reads them (Win32:
// vcl::UserDecimalSeparator, the runner's too).
AnsiString DesktopDecimalSeparator();
// Dispatches messages until Quit.
void RunLoop();
// Dispatches the messages waiting now and returns; what handlers post meanwhile waits for
// the next call.
void ProcessPending();
// Ends RunLoop once control is back in it.
void Quit();

// For the window program's main, before Application->Initialize: true when windows can be
// shown here. Where they cannot (on X: none of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM is
// set) it says so on standard error in one line, "PROGRAM: no display (...); HINT", and
// returns false. From then on a window system that is named but cannot be started (no server
// at DISPLAY, no such platform) ends the process with 1 after one line naming the settings,
// "PROGRAM: the window system cannot be started (...); HINT", in place of the window system's
// own abort. A system that always starts returns true.
bool PrepareDisplay(const char* program, const char* hint);
}  // namespace native

// The presenter of the window program: a modal dialog with the text, the caption and one OK
// button (an error icon with MB_ICONSTOP), owned by the main form; returns IDOK when closed.
int ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags);
}  // namespace vcl
