#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/platform/Platform.h"

namespace cli {
namespace {
// The stop handler writes a byte here; a writer waiting for the reader watches the other end.
int wakeRead = -1;
int wakeWrite = -1;

// A regular file takes every byte at once; anything else (a pipe, a terminal, a socket) may
// make a write wait for its reader.
bool StandardOutputMayBlock() {
    struct stat st {};
    return fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
}
}  // namespace

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

void InstallStopHandler(void (*handler)(int)) {
    int fds[2];
    if (wakeRead < 0 && pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal of a kind finds the default action in place.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void WakeTheWriter() {
    const int saved = errno;
    const char byte = 1;
    if (wakeWrite >= 0 && write(wakeWrite, &byte, 1) < 0) {
        // Full: a wake-up is already waiting.
    }
    errno = saved;
}

long WriteSomeTo(int fd, bool mayBlock, const char* data, std::size_t size, bool wakeable) {
    if (mayBlock) {
        // Ready for writing: a pipe then takes PIPE_BUF bytes without blocking.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeRead, POLLIN, 0}};
        const nfds_t count = wakeable && wakeRead >= 0 ? 2 : 1;
        for (;;) {
            if (poll(fds, count, -1) < 0) {
                if (errno == EINTR && !wakeable) continue;
                return -1;
            }
            // POLLERR or POLLHUP: the write itself says what happened.
            if (fds[0].revents != 0) break;
            if (count == 2 && (fds[1].revents & POLLIN) != 0) {
                errno = EINTR;
                return -1;
            }
        }
        // At most PIPE_BUF bytes, which a pipe takes whole, ending at a line end where one
        // is in them: what waits in the pipe for a reader then never ends within a line, and
        // a stop signal during a wait ends the run at once.
        if (size > PIPE_BUF) {
            const std::string_view piece(data, PIPE_BUF);
            const std::size_t lineEnd = piece.rfind('\n');
            size = lineEnd != std::string_view::npos ? lineEnd + 1 : PIPE_BUF;
        }
    }
    return static_cast<long>(write(fd, data, std::min<std::size_t>(size, SSIZE_MAX)));
}

long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool wakeable) {
    static const bool mayBlock = StandardOutputMayBlock();
    return WriteSomeTo(STDOUT_FILENO, mayBlock, data, size, wakeable);
}

void FitAllocatorToAddressSpace() {
#if defined(__GLIBC__)
    // Without a limit an arena per thread costs address space only, and spares the threads
    // waiting for each other's allocations; under one, all share the main arena.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        mallopt(M_ARENA_MAX, 1);
#endif
}

bool ReaderWentAway(int error) { return error == EPIPE; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

long PeakResidentKiB() {
    // Linux keeps ru_maxrss across exec: started from a process holding a lot of memory, that
    // figure is the starter's. VmHWM is this process image's own.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB; elsewhere than Linux it is the process's own
}
}  // namespace cli
