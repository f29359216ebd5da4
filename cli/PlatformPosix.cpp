#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <clocale>
#include <csignal>

#include "cli/Platform.h"

namespace cli {
void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool ReaderWentAway(int error) { return error == EPIPE; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// Afterwards LC_NUMERIC is "C" again, so that nothing the C library formats (the summary line)
// takes the locale's separator, or drops its digits where that is empty.
std::string UserDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    std::string separator = point != nullptr && *point != '\0' ? point : ".";
    std::setlocale(LC_NUMERIC, "C");
    return separator;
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

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}
}  // namespace cli
