#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cerrno>

#include "cli/Platform.h"
#include "vcl/core/UserDecimalSeparator.h"

namespace cli {
void PrepareStandardStreams() {
    // Text mode would write every "\n" as "\r\n": the output is to be the Linux build's bytes.
    // Writing to a pipe whose reader left fails with EPIPE; there is no signal to ignore.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool ReaderWentAway(int error) {
    // Windows says "the pipe is being closed" (ERROR_NO_DATA), Wine "no process is on the
    // other end" (ERROR_PIPE_NOT_CONNECTED).
    const DWORD reason = GetLastError();
    return error == EPIPE || reason == ERROR_NO_DATA || reason == ERROR_PIPE_NOT_CONNECTED ||
           reason == ERROR_BROKEN_PIPE;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::string UserDecimalSeparator() { return vcl::UserDecimalSeparator(); }

long PeakResidentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}
}  // namespace cli
