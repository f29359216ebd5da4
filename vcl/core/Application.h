#pragma once
// The application object. Its message-box entry point and exception display need no window
// system: they hand the text to the presenter of the process (a modal dialog in the window
// program, standard error in the runner, a recorder in tests). The window-system members
// (Initialize, CreateForm, Run, ProcessMessages) are defined by the Qt part of this layer.
#include <functional>

#include "vcl/core/AnsiString.h"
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
}  // namespace vcl

class TForm;

class TApplication {
public:
    // Modal: returns when the message has been acknowledged.
    int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);
    // Shows the exception's message the standard way (through the same presenter).
    void ShowException(const Exception* e);

    void Initialize();
    template <class TFormClass>
    void CreateForm(TFormClass*& reference);
    void Run();
    void ProcessMessages();

    AnsiString Title = "streamdet";

private:
    void AddForm(TForm* form);
};

extern TApplication* Application;

template <class TFormClass>
void TApplication::CreateForm(TFormClass*& reference) {
    reference = new TFormClass(this);
    AddForm(reference);
}
