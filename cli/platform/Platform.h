#pragma once
// What the runner needs from the operating system, one definition per system
// (PlatformPosix.cpp, PlatformWindows.cpp, PlatformNode.cpp for Node.js; what Linux and
// Node.js share in PlatformPosixShared.cpp).
#include <atomic>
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

// Notes which descriptors the process was given (before it opens any of its own), so that
// --output /dev/fd/N names only those.
void NoteInheritedDescriptors();

// Where --output's lines go, as the system found it at the start (OpenOutputPlace).
struct OutputPlace {
    int fd = -1;             // where the lines are written; -1 once closed
    bool inherited = false;  // fd is a descriptor the process was given: written, never closed
    bool temporary = false;  // fd is a new file that ReplaceWithTemporary puts in target's place
    bool mayBlock = false;   // a pipe, FIFO, terminal, socket or device: a write may wait
    bool terminal = false;   // a terminal (a console)
    std::string writePath;   // the temporary, the file written in place, or the path as given
    std::string target;      // what the temporary replaces (through every link)
    std::string native;      // the system's own form of the temporary's and target's names
    std::string nativeTarget;
};

// Finds the place --output `path` names and opens it for writing as a shell's `> path` would,
// never less safely: a descriptor the process has (/dev/stdout, /dev/fd/N, or a link to one) is
// written through as it is; links are followed to their target (a dangling one's target is
// created, a loop refused); a device, FIFO or pipe is opened in place; a regular file the user
// may write is replaced through a temporary beside it when the replacement keeps what the
// file's own > keeps (its mode, owner and group, ACLs and other attributes, its only name),
// and written in place otherwise; a new file is made through a temporary. `open` false:
// streamdet-mpi's ranks open writePath themselves; the place is found and made, not opened
// (a file in place is not truncated). False with `error` (the system's code, for
// SystemErrorText) when the place cannot be written, or with `error` 0 when `stop` was set (by a
// stop signal) while opening waited (a FIFO with no reader); `stop` is the stop signals' flag
// (stream::StopFlag, a word).
bool OpenOutputPlace(const std::string& path, bool open, OutputPlace& place, int& error,
                     const std::atomic<int>& stop);

// After a whole run: the temporary flushed to the disk, closed and renamed over the target, the
// folder flushed. False with `error` when a step failed; the temporary is left then, unless
// `renamed` says it is already in the target's place.
bool ReplaceWithTemporary(OutputPlace& place, int& error, bool& renamed);

// Closes fd unless it was inherited; false with `error` when the close reports a failed write.
bool CloseOutputPlace(OutputPlace& place, int& error);

// Removes the temporary (a failed or stopped run).
void RemoveTemporary(OutputPlace& place);

// As WriteSomeOfStandardOutput, to `fd`; `mayBlock` as OutputPlace says.
long WriteSomeTo(int fd, bool mayBlock, const char* data, std::size_t size, bool wakeable);

// The system's text for an error code of OpenOutputPlace and the others ("Permission denied").
std::string SystemErrorText(int error);

// The most memory this process has held resident so far, in KiB: its own, not that of the
// process it was started from.
long PeakResidentKiB();

// The width of the terminal standard error is, 0 when it tells none (not a terminal, a width
// of 0, a console whose width is not asked).
int StandardErrorColumns();

// Calls `onResize` (a signal handler: async-signal-safe) whenever the terminal is resized
// (SIGWINCH), until StopFollowingResizes puts back what was there; nothing where the system
// has no such signal.
void FollowResizes(void (*onResize)(int));
void StopFollowingResizes();

// How the summary names a stop signal: "SIGINT", "SIGTERM", "SIGHUP"; on Windows the keys the
// user pressed ("Ctrl+C", "Ctrl+Break").
const char* SignalName(int signal);

// The lines of --help that differ between the systems.
struct SystemHelp {
    std::string separatorSource;  // ends the line on the text format
    std::string separatorNote;    // a paragraph
    std::string stop;             // a paragraph: what ends a run early
    std::string stopStatus;       // ends the exit statuses
    std::string output;           // --output's lines after its first
};
const SystemHelp& HelpOfThisSystem();
}  // namespace cli
