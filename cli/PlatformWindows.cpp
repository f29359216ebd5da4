#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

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

void InstallStopHandler(void (*handler)(int)) {
    // The C library puts the default action back before it calls the handler.
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

// A console handler runs on a thread of its own; a blocked write is not waited out here.
void WakeTheWriter() {}

long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool /*wakeable*/) {
    return _write(_fileno(stdout), data,
                  static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// The Windows heap has no per-thread reservations.
void FitAllocatorToAddressSpace() {}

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
