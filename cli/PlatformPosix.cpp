#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "cli/Platform.h"

namespace cli {
void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool ReaderWentAway(int error) { return error == EPIPE; }

bool Utf8Arguments(int argc, char** argv, std::vector<std::string>& arguments,
                   std::string& /*problem*/) {
    // The bytes as given: the options tell bytes that are no UTF-8 where they matter.
    arguments.assign(argv, argv + argc);
    return true;
}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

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

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}
}  // namespace cli
