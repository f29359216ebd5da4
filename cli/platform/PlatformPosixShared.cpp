// What the POSIX systems share: Linux, and Node.js through Emscripten's POSIX layer (its file
// system on the real one).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/platform/Platform.h"

namespace cli {
namespace {
struct sigaction previousResizeAction {};
}  // namespace

bool Utf8Arguments(int argc, char** argv, std::vector<std::string>& arguments,
                   std::string& /*problem*/) {
    // The bytes as given: the options tell bytes that are no UTF-8 where they matter.
    arguments.assign(argv, argv + argc);
    return true;
}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& made) {
    // mkstemp's six X: a name no other process holds, made with O_EXCL.
    std::string name = path + ".tmp-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // mkstemp makes it 0600; a new output file is the usual 0666 less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(name.c_str());
        return nullptr;
    }
    made = name;
    return stream;
}

int StandardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void FollowResizes(void (*onResize)(int)) {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousResizeAction);
}

void StopFollowingResizes() { sigaction(SIGWINCH, &previousResizeAction, nullptr); }

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

const SystemHelp& HelpOfThisSystem() {
    static const SystemHelp help{
        "of LC_NUMERIC\n",
        "The window takes its decimal separator from the desktop's settings (Qt's tables),\n"
        "this program from the C library's LC_NUMERIC; in some locales (fr_CH, en_ZA, es_PE\n"
        "among them) the two differ, and --separator gives the window's text.\n",
        "SIGINT, SIGTERM or SIGHUP ends the run at a line end (none cut off).\n",
        "129 after SIGHUP, 130\n"
        "after SIGINT, 143 after SIGTERM.\n"};
    return help;
}
}  // namespace cli
