#include "vcl/core/StandardDescriptors.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vcl {
#if defined(_WIN32)
// A Windows program without standard handles writes nowhere; no handle takes their place.
ClosedDescriptors OpenClosedStandardDescriptors() { return {}; }
#else
namespace {
// Whether `fd` was closed; if so, it is open on /dev/null afterwards (when that can be opened).
bool OpenIfClosed(int fd, int flags) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    // The lowest free number: `fd` itself, since the ones below it are open by now.
    const int opened = open("/dev/null", flags | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
    return true;
}
}  // namespace

ClosedDescriptors OpenClosedStandardDescriptors() {
    ClosedDescriptors closed;
    closed.input = OpenIfClosed(STDIN_FILENO, O_RDONLY);
    closed.output = OpenIfClosed(STDOUT_FILENO, O_WRONLY);
    closed.error = OpenIfClosed(STDERR_FILENO, O_WRONLY);
    return closed;
}
#endif
}  // namespace vcl
