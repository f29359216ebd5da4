// The members of TApplication that need a window system, the same on every one: the window
// system's own part is behind vcl::native.
#include <cstdlib>

#include "vcl/core/Application.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/core/Precision.h"
#include "vcl/forms/Forms.h"

void TApplication::Initialize() {
    // Before any arithmetic: whatever started the process (or a thread the system started,
    // every thread under Wine) may have left the x87 unit at double precision, which would
    // change every result.
    vcl::RestoreExtendedPrecision();
    if (vcl::native::Start()) {
        // Forms still alive at exit (a program that never ran its loop) go while the window
        // system still works: before the static destructors.
        std::atexit([] { Application->DestroyComponents(); });
        // Message boxes become dialogs once, with the window system; a presenter installed
        // after that (a test's recorder) stays in place on later calls.
        vcl::SetMessagePresenter(vcl::ShowMessageDialog);
    }
    vcl::DecimalSeparator = vcl::native::DesktopDecimalSeparator();
}

void TApplication::Run() {
    if (MainForm) {
        MainForm->Show();
        if (!Terminated) vcl::native::RunLoop();
    }
    // The forms end with the run of the application.
    MainForm = nullptr;
    DestroyComponents();
    for (auto& clear : formReferences_) clear();
    formReferences_.clear();
}

void TApplication::ProcessMessages() { vcl::native::ProcessPending(); }

void TApplication::Terminate() {
    Terminated = true;
    vcl::native::Quit();
}
