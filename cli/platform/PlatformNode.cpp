// The runner under Node.js (WebAssembly through Emscripten, its file system on the real one).
#include <emscripten/heap.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "cli/platform/Platform.h"

namespace cli {
// No signals to ignore: a closed pipe comes back as a failed write.
void PrepareStandardStreams() {}

bool ReaderWentAway(int error) { return error == EPIPE; }

// Node.js delivers no signal to the program: Ctrl+C ends Node.js itself.
void InstallStopHandler(void (* /*handler*/)(int)) {}
void WakeTheWriter() {}

// Emscripten's writes to Node.js's streams never block: a plain write.
long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool /*wakeable*/) {
    return static_cast<long>(write(STDOUT_FILENO, data, size));
}

long WriteSomeTo(int fd, bool /*mayBlock*/, const char* data, std::size_t size, bool /*wakeable*/) {
    return static_cast<long>(write(fd, data, size));
}

// One allocator without arenas.
void FitAllocatorToAddressSpace() {}

// Emscripten's streams pass standard error to Node.js a line at a time, so a bar redrawn in
// place would come out as a line per redraw: no bar.
bool IsTerminal(std::FILE* /*stream*/) { return false; }

// The WebAssembly memory only grows: its size is the most the run has held.
long PeakResidentKiB() { return static_cast<long>(emscripten_get_heap_size() / 1024); }
}  // namespace cli
