// The window-system members of TApplication, over QApplication.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include <cstdint>
#include <cstdlib>

#include "vcl/core/Application.h"
#include "vcl/core/FloatToStr.h"
#include "vcl/qt/Forms.h"

namespace {
// Handlers are called through vcl::Dispatch, which shows their exceptions; this is the
// backstop for anything else that throws while Qt delivers an event.
class VclApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application->HandleException();
            return false;
        }
    }
};

int argumentCount = 1;
char programName[] = "streamdet";
char* arguments[] = {programName, nullptr};
// Lives until the process ends: destroying it from the exit handlers, after main, crashes
// inside Qt, and the forms are gone by then anyway (Run releases them).
QApplication* qtApplication = nullptr;

// The x87 precision control must stay at extended (64-bit significand): bits 8-9 = 11.
bool ExtendedPrecision() {
    std::uint16_t control = 0;
    asm volatile("fnstcw %0" : "=m"(control));
    return ((control >> 8) & 3u) == 3u;
}

}  // namespace

int vcl::ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags) {
    QMessageBox box((flags & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    Application->MainForm ? Application->MainForm->Widget() : nullptr);
    box.exec();
    return IDOK;
}

void TApplication::Initialize() {
    if (!ExtendedPrecision())
        throw Exception("the x87 precision control is not set to extended precision");
    if (!QCoreApplication::instance()) {
        qtApplication = new VclApplication(argumentCount, arguments);
        // Forms still alive at exit (a program that never ran its loop) go while Qt still
        // works: before the static destructors.
        std::atexit([] { Application->DestroyComponents(); });
        // Message boxes become dialogs once, with the application object; a presenter
        // installed after that (a test's recorder) stays in place on later calls.
        vcl::SetMessagePresenter(vcl::ShowMessageDialog);
    }
    // Quitting is explicit: closing the main form calls Terminate.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QString point = QLocale::system().decimalPoint();
    vcl::DecimalSeparator = point.size() == 1 && point[0].unicode() < 0x80
                                ? static_cast<char>(point[0].unicode())
                                : '.';
}

void TApplication::AddForm(TForm* form, std::function<void()> clearReference) {
    formReferences_.push_back(std::move(clearReference));
    if (!MainForm) {
        MainForm = form;
        Terminated = false;
    }
}

void TApplication::Run() {
    if (MainForm) {
        MainForm->Show();
        if (!Terminated) QApplication::exec();
    }
    // The forms end with the run of the application.
    MainForm = nullptr;
    DestroyComponents();
    for (auto& clear : formReferences_) clear();
    formReferences_.clear();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
    Terminated = true;
    QCoreApplication::quit();
}
