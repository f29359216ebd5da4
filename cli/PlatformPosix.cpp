#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "cli/Platform.h"

namespace cli {
void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool ReaderWentAway(int error) { return error == EPIPE; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

std::string UserDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    const char* point = std::localeconv()->decimal_point;
    return point != nullptr && *point != '\0' ? point : ".";
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}
}  // namespace cli
