// The application's loop on the page: the program waits (suspended by Asyncify) while the
// browser runs its own loop, and dispatches the layer's queue when the page's events post
// into it; the modal message dialog.
#include "vcl/core/Application.h"
#include "vcl/forms/Forms.h"
#include "vcl/web/Dom.h"
#include "vcl/web/Queue.h"

namespace {
bool quitRequested = false;
bool started = false;
}  // namespace

// The page always has its window system.
bool vcl::native::PrepareDisplay(const char* /*program*/, const char* /*hint*/) { return true; }

int vcl::ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int /*flags*/) {
    vcl::web::dom::ShowModalDialog(text, caption, vcl::web::DispatchQueued);
    return IDOK;
}

bool vcl::native::Start() {
    const bool first = !started;
    started = true;
    return first;
}

AnsiString vcl::native::DesktopDecimalSeparator() {
    return vcl::web::dom::BrowserDecimalSeparator();
}

void vcl::native::RunLoop() {
    while (!quitRequested) {
        if (vcl::web::QueueEmpty()) vcl::web::dom::WaitForPost();
        vcl::web::DispatchQueued();
    }
    quitRequested = false;
}

void vcl::native::ProcessPending() {
    // The browser's loop is an Asyncify unwind and rewind away: the page lets it run after
    // every ~10 ms of work, a readout or a click waiting no longer than that; the layer's
    // queue is dispatched on every call, so the program's events keep their order.
    vcl::web::dom::YieldToBrowserEvery(10);
    vcl::web::DispatchQueued();
}

void vcl::native::Quit() { quitRequested = true; }
