#pragma once
// What the runner needs from the operating system, one definition per system
// (PlatformPosix.cpp, PlatformWindows.cpp).
#include <cstdio>
#include <string>

namespace cli {
// Makes the standard streams carry bytes exactly as written (no line-end translation) and a
// closed pipe show up as a failed write (EPIPE) instead of ending the process.
void PrepareStandardStreams();

// Called right after a write to standard output failed with errno `error`: true when the
// reader of a pipe went away. (On Windows the C library says EINVAL for it; the system's own
// error tells.)
bool ReaderWentAway(int error);

// True when `stream` is a terminal (or a console).
bool IsTerminal(std::FILE* stream);

// The decimal separator of the user's number settings (one or more bytes of UTF-8): on
// Linux LC_NUMERIC, on Windows the user's regional settings.
std::string UserDecimalSeparator();

// A new file of its own beside `path` (same folder, a name made from path's), opened for
// writing in binary; its name in `made`. Null, with errno set, when none can be created.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string& made);

// The most memory the process has held resident so far, in KiB.
long PeakResidentKiB();
}  // namespace cli
