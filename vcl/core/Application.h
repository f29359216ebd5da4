#pragma once
// The application object. Its message-box entry point and exception display need no window
// system: they hand the text to the presenter of the process (a modal dialog in the window
// program, standard error in the runner, a recorder in tests). The window-system members
// (Initialize, Run, ProcessMessages, Terminate) are defined with the forms (vcl/forms, over the
// window system the build links); a program that links only the core never calls them.
#include <functional>
#include <vector>

#include "vcl/core/AnsiString.h"
#include "vcl/core/Classes.h"
#include "vcl/core/Exception.h"

constexpr int MB_OK = 0x00000000;
constexpr int MB_ICONSTOP = 0x00000010;
constexpr int IDOK = 1;

namespace vcl {
// Shows one message and returns the button pressed. Installed once by whoever starts the
// process; the default writes the text to standard error and answers IDOK.
using MessagePresenter =
    std::function<int(const AnsiString& text, const AnsiString& caption, int flags)>;

// Installs `presenter` (an empty one restores the default) and returns the one it replaces.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// What HandleException shows for a failed allocation (std::bad_alloc).
inline constexpr const char* kOutOfMemoryMessage =
    "Недостаточно памяти для выполнения операции. Закройте другие программы и повторите "
    "попытку.";
}  // namespace vcl

class TForm;

class TApplication : public TComponent {
public:
    TApplication() : TComponent(nullptr) {}

    // Modal: returns when the message has been acknowledged.
    int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);
    // Shows the exception's message the standard way (through the same presenter).
    void ShowException(const Exception* e);
    // Call only inside a catch block: shows the exception being handled (an Exception with its
    // message, a failed allocation with kOutOfMemoryMessage, another standard exception with
    // its what(), anything else with an empty message), so that whoever dispatched the failing
    // handler can go on.
    void HandleException();

    // Creates the window system's application object (once), takes the decimal separator from
    // the user's locale and makes message boxes modal dialogs.
    void Initialize();
    // Constructs a TFormClass owned by the application into `reference`; the first form
    // created becomes the main form.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference);
    // Shows the main form and dispatches messages until Terminate (closing the main form
    // calls it); then releases the forms.
    void Run();
    // Dispatches every message waiting (input, painting, timer ticks) and returns.
    void ProcessMessages();
    // Ends Run once control is back in its loop.
    void Terminate();

    TForm* MainForm = nullptr;
    bool Terminated = false;
    AnsiString Title = "streamdet";

private:
    void AddForm(TForm* form, std::function<void()> clearReference);
    std::vector<std::function<void()>> formReferences_;
};

extern TApplication* Application;

template <class TFormClass>
void TApplication::CreateForm(TFormClass*& reference) {
    reference = new TFormClass(this);
    AddForm(reference, [&reference] { reference = nullptr; });
}
