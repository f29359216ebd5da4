/*
 * Sends message texts through one process-wide presenter, which starts as standard error and can
 * be swapped. HandleException sorts the exception in flight by type, ShowException adds the title,
 * and MessageBox returns the presenter's answer. Separately, AddForm records how to clear each
 * form's reference and picks the main form.
 */
#include "vcl/core/Application.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace {
int PresentOnStandardError(const AnsiString& text, const AnsiString& caption, int /*flags*/) {
    if (caption.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    else std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

vcl::MessagePresenter& CurrentPresenter() {
    // Built on first use, so it is ready even if another file's static initialiser calls in early.
    static vcl::MessagePresenter presenter = PresentOnStandardError;
    return presenter;
}

TApplication TheApplication;
}  // namespace

TApplication* Application = &TheApplication;

namespace vcl {
MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
    // Calling an empty std::function would throw std::bad_function_call from MessageBox.
    if (!presenter) presenter = PresentOnStandardError;
    return std::exchange(CurrentPresenter(), std::move(presenter));
}
}  // namespace vcl

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
    return CurrentPresenter()(text, caption, flags);
}

void TApplication::ShowException(const Exception* e) {
    AnsiString text = e ? e->Message : AnsiString();
    MessageBox(text, Title, MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException() {
    try {
        // Rethrown only to recover its type; with no exception being handled, this ends in
        // std::terminate. Exception and std::bad_alloc must be caught before their base,
        // std::exception.
        throw;
    } catch (const Exception& e) {
        ShowException(&e);
    } catch (const std::bad_alloc&) {
        // A failed allocation says "std::bad_alloc" of itself: tell the user what happened.
        const Exception shown(vcl::kOutOfMemoryMessage);
        ShowException(&shown);
    } catch (const std::exception& e) {
        const Exception shown(e.what());
        ShowException(&shown);
    } catch (...) {
        const Exception shown("");
        ShowException(&shown);
    }
}

// Either window system's CreateForm lands here: the first form made is the main form.
void TApplication::AddForm(TForm* form, std::function<void()> clearReference) {
    formReferences_.push_back(std::move(clearReference));
    // Later forms leave Terminated alone, so a stop already requested stands.
    if (!MainForm) {
        MainForm = form;
        Terminated = false;
    }
}
