#pragma once
// What the runner needs from the operating system, one definition per system
// (PlatformPosix.cpp, PlatformWindows.cpp, PlatformNode.cpp for Node.js; what Linux and
// Node.js share in PlatformPosixShared.cpp).
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cli {
// Makes the standard streams carry bytes exactly as written (no line-end translation) and a
// closed pipe show up as a failed write (EPIPE) instead of ending the process.
void PrepareStandardStreams();

// Called right after a write to standard output failed with errno `error`: true when the
// reader of a pipe went away. (On Windows the C library says EINVAL for it; the system's own
// error tells.)
bool ReaderWentAway(int error);

// Installs `handler` for the signals that ask a run to stop: SIGINT and SIGTERM, and SIGHUP
// where the system has it. Each is caught once; a second one of the same kind ends the process
// as it would have without the handler.
void InstallStopHandler(void (*handler)(int));

// Called by the stop handler (async-signal-safe): a WriteSomeOfStandardOutput waiting for the
// reader, and every later one asked to be wakeable, returns at once.
void WakeTheWriter();

// Writes the first bytes of `data` (at most `size`) to standard output and returns how many, or
// -1 with errno set. Where a write can block (a pipe, a terminal), waits until the reader takes
// bytes and writes no more than it takes at once, so that the wait can end: when `wakeable`,
// a WakeTheWriter before or during the wait ends it with -1 and EINTR, nothing written, if the
// reader takes nothing at that moment.
long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool wakeable);

// Sets up the allocator so that threads take no more address space each than the process may
// have (glibc reserves 64 MiB per thread's arena; under an address-space limit those that do
// not fit are retried on every allocation).
void FitAllocatorToAddressSpace();

// The program's arguments as UTF-8, argv[0] first. On Windows they are read from the wide
// command line and converted strictly: false, with `problem` saying where, when it is not
// UTF-16 (a lone surrogate), where a lenient conversion would have made it U+FFFD.
bool Utf8Arguments(int argc, char** argv, std::vector<std::string>& arguments,
                   std::string& problem);

// Writes the UTF-8 `text` whole to `stream` (standard output or standard error): to a Windows
// console as its characters, which a console shows in any code page, elsewhere as the bytes
// themselves. False when the write failed, errno saying why.
bool WriteText(std::FILE* stream, std::string_view text);

// True when `stream` is a terminal (or a console).
bool IsTerminal(std::FILE* stream);

// The decimal separator of the user's number settings (one or more bytes of UTF-8): on
// Linux LC_NUMERIC, on Windows the user's regional settings.
std::string UserDecimalSeparator();

// A new file of its own beside `path` (same folder, a name made from path's), opened for
// writing in binary; its name in `made`. Null, with errno set, when none can be created.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& made);

// The most memory this process has held resident so far, in KiB: its own, not that of the
// process it was started from.
long PeakResidentKiB();
}  // namespace cli
