// The application's loop over QApplication, the modal message dialog, the close on signals.
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "vcl/core/Application.h"
#include "vcl/core/Quote.h"
#include "vcl/qt/QtControl.h"
#include "vcl/qt/X11Title.h"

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

// Qt's messages while the application object is made (a platform plugin it could not load
// before the one that started, say) are held back: passed on once Qt has started, and dropped
// when it gives up. Qt gives up with a fatal message, when no platform can be initialised;
// PrepareDisplay's handler ends the process there, instead of Qt's abort.
using WindowSystemFailure = void (*)();
WindowSystemFailure windowSystemFailure = nullptr;

struct HeldMessage {
    QtMsgType type;
    std::string file, function, category;
    int line;
    QString text;
};

class StartUpMessages {
public:
    // Holds Qt's messages from now on.
    void Hold() {
        const std::lock_guard<std::mutex> lock(mutex_);
        previous_ = qInstallMessageHandler(Held);
    }
    // Passes the held messages on and lets the next ones through.
    void Release() {
        std::vector<HeldMessage> held;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            qInstallMessageHandler(previous_);
            held.swap(held_);
        }
        for (const HeldMessage& m : held) Pass(m);
    }

private:
    static void Held(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void Pass(const HeldMessage& m) const {
        const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                         m.category.c_str());
        previous_(m.type, context, m.text);
    }

    std::mutex mutex_;
    QtMessageHandler previous_ = nullptr;
    std::vector<HeldMessage> held_;
};
StartUpMessages startUpMessages;

void StartUpMessages::Held(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) windowSystemFailure();
    const auto copy = [](const char* s) { return std::string(s != nullptr ? s : ""); };
    const std::lock_guard<std::mutex> lock(startUpMessages.mutex_);
    startUpMessages.held_.push_back(HeldMessage{type, copy(context.file), copy(context.function),
                                                copy(context.category), context.line, text});
}

int argumentCount = 1;
char programName[] = "streamdet";
char* arguments[] = {programName, nullptr};
// Lives until the process ends: destroying it from the exit handlers, after main, crashes
// inside Qt, and the forms are gone by then anyway (Run releases them).
QApplication* qtApplication = nullptr;

// SIGTERM, SIGINT and SIGHUP (a session that ends, kill, Ctrl+C in the terminal that started
// the program) close the main window as its close button does: a run stops after its pass,
// the program ends with 0. The handler only writes a byte into a pipe; the loop reads it
// and does the closing. It also gives the signal back its default action, so that a second
// one ends a program that cannot close (a message box waiting for OK).
int closePipe[2] = {-1, -1};

extern "C" void RequestClose(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(closePipe[1], &byte, 1);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(signal, &defaultAction, nullptr);
    errno = saved;
}

void CloseOnSignals(QObject* parent) {
    if (pipe2(closePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default
    auto* notifier = new QSocketNotifier(closePipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char bytes[16];
        while (read(closePipe[0], bytes, sizeof bytes) > 0) {
        }
        if (Application->MainForm) Application->MainForm->Close();
        else Application->Terminate();
    });
    struct sigaction action {};
    action.sa_handler = RequestClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}
}  // namespace

namespace {
// What tells Qt where to show windows.
constexpr const char* kDisplaySettings[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
std::string failingProgram;
std::string failingHint;

// Qt gives up: a window system is named but cannot be started (no server at DISPLAY, a name
// that is no display, no such platform). One line that names the settings, instead of Qt's
// abort after four misleading ones.
void NoWindowSystem() {
    std::string settings;
    for (const char* name : kDisplaySettings) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        settings += (settings.empty() ? "" : ", ") + std::string(name) + "=" + vcl::Quote(value);
    }
    const std::string line = failingProgram + ": the window system cannot be started (" + settings +
                             "); " + failingHint + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Inside Qt's start-up, with half an application object: nothing to save, nothing to undo.
    std::_Exit(1);
}
}  // namespace

bool vcl::native::PrepareDisplay(const char* program, const char* hint) {
    bool named = false;
    for (const char* name : kDisplaySettings) {
        const char* value = std::getenv(name);
        named = named || (value != nullptr && *value != '\0');
    }
    if (!named) {
        std::fprintf(stderr,
                     "%s: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset); "
                     "%s\n",
                     program, hint);
        return false;
    }
    failingProgram = program;
    failingHint = hint;
    windowSystemFailure = NoWindowSystem;
    return true;
}

int vcl::ShowMessageDialog(const AnsiString& text, const AnsiString& caption, int flags) {
    QMessageBox box((flags & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                    Application->MainForm ? vcl::qt::WidgetOf(*Application->MainForm) : nullptr);
    // The matrix library's boxes have no caption: the title bar shows none.
    vcl::KeepEmptyTitleEmpty(box);
    box.exec();
    return IDOK;
}

bool vcl::native::Start() {
    const bool first = QCoreApplication::instance() == nullptr;
    if (first) {
        if (windowSystemFailure) startUpMessages.Hold();
        qtApplication = new VclApplication(argumentCount, arguments);
        if (windowSystemFailure) startUpMessages.Release();
        CloseOnSignals(qtApplication);
    }
    // Quitting is explicit: closing the main form calls Terminate.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return first;
}

AnsiString vcl::native::DesktopDecimalSeparator() {
    // The user's separator as the desktop's settings give it (one character, possibly beyond
    // ASCII, as the Arabic decimal separator is); none at all would run the digits together.
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? AnsiString(".") : point.toStdString();
}

void vcl::native::RunLoop() { QApplication::exec(); }

void vcl::native::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void vcl::native::Quit() { QCoreApplication::quit(); }
