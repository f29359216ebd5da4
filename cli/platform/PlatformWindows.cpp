#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <shellapi.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include "cli/platform/Platform.h"

namespace cli {
namespace {
// Where `text` holds a surrogate that is not half of a pair, or npos.
std::size_t LoneSurrogate(std::wstring_view text) {
    const auto high = [](wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto low = [](wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (high(text[at]) && at + 1 < text.size() && low(text[at + 1])) ++at;
        else if (high(text[at]) || low(text[at])) return at;
    }
    return std::wstring_view::npos;
}

// Valid UTF-16 as UTF-8.
std::string ToUtf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const auto units = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units,
                                          nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), units, utf8.data(), bytes,
                        nullptr, nullptr);
    return utf8;
}

// UTF-8 as UTF-16 (the runner's own texts: valid UTF-8).
std::wstring ToUtf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const auto bytes = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(units, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, wide.data(), units);
    return wide;
}

struct LocalFreer {
    void operator()(wchar_t** memory) const { LocalFree(memory); }
};
}  // namespace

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
    // A console's Ctrl+Break (its Ctrl+C comes as SIGINT).
    std::signal(SIGBREAK, handler);
}

// A console handler runs on a thread of its own; a blocked write is not waited out here.
void WakeTheWriter() {}

long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool wakeable) {
    return WriteSomeTo(_fileno(stdout), true, data, size, wakeable);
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

bool Utf8Arguments(int /*argc*/, char** /*argv*/, std::vector<std::string>& arguments,
                   std::string& problem) {
    // The C library's argv went through a lenient conversion: read the system's own.
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        problem = "the command line cannot be read";
        return false;
    }
    arguments.clear();
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument(wide.get()[i]);
        const std::size_t at = LoneSurrogate(argument);
        if (at != std::wstring_view::npos) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(argument[at]));
            problem =
                (i == 0 ? std::string("the program's name") : "argument " + std::to_string(i)) +
                " holds U+" + code + ", half of a UTF-16 surrogate pair without the other";
            return false;
        }
        arguments.push_back(ToUtf8(argument));
    }
    return true;
}

namespace {
// The UTF-8 `text` to the console `handle` as its characters.
bool WriteConsoleText(HANDLE handle, std::string_view text) {
    const std::wstring wide = ToUtf16(text);
    constexpr std::size_t kChunk = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        std::size_t units = std::min(wide.size() - at, kChunk);
        // A surrogate pair stays in one write.
        if (units < wide.size() - at && wide[at + units - 1] >= 0xD800 &&
            wide[at + units - 1] <= 0xDBFF)
            --units;
        if (WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(units), &written, nullptr) ==
                0 ||
            written == 0) {
            errno = EIO;
            return false;
        }
        at += written;
    }
    return true;
}
}  // namespace

bool WriteText(std::FILE* stream, std::string_view text) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (text.empty() || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // A console shows bytes in its output code page (866, 437...): give it the characters.
    std::fflush(stream);
    return WriteConsoleText(handle, text);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

namespace {
// Said for a folder given as --output (MinGW's headers lack the name).
constexpr DWORD kIsAFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED

// The errno a failed write's system error stands for, so that the message says what happened
// (the C library's _write says EINVAL for a full disk); the system's error stays for
// ReaderWentAway.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            return EIO;
    }
}

// The folder part of a path and its last name (after the last \ or /, or a drive's colon).
std::size_t NameStart(const std::wstring& path) {
    const std::size_t at = path.find_last_of(L"\\/:");
    return at == std::wstring::npos ? 0 : at + 1;
}

// A new file beside `target`, opened for writing, its name the target's with ".tmp-PID-N",
// the target's part cut so that the whole stays within a name's 255 UTF-16 units.
HANDLE CreateTemporary(const std::wstring& target, std::wstring& made, DWORD& error) {
    const std::size_t nameAt = NameStart(target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring suffix =
            L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        std::wstring stem = target.substr(nameAt);
        if (stem.size() + suffix.size() > 255) {
            stem.resize(255 - suffix.size());
            // A surrogate pair stays whole.
            if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF) stem.pop_back();
        }
        const std::wstring name = target.substr(0, nameAt) + stem + suffix;
        const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            made = name;
            return h;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return h;
    }
    error = ERROR_FILE_EXISTS;
    return INVALID_HANDLE_VALUE;
}

// The attributes a file's replacement takes over: never read-only, which would leave a failed
// run's temporary undeletable (a read-only file is refused before).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The system's handle behind a C library descriptor (-1 for none), which _get_osfhandle gives as
// an integer.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

bool PlaceOnHandle(HANDLE h, OutputPlace& place, DWORD& error) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        CloseHandle(h);
        return false;
    }
    DWORD mode = 0;
    place.fd = fd;
    place.terminal = GetConsoleMode(h, &mode) != 0;
    place.mayBlock = GetFileType(h) != FILE_TYPE_DISK;
    return true;
}
}  // namespace

void NoteInheritedDescriptors() {}

bool OpenOutputPlace(const std::string& path, bool open, OutputPlace& place, int& result,
                     const std::atomic<int>& /*stop*/) {
    place = OutputPlace{};
    place.writePath = path;
    // The one conversion: everything below speaks UTF-16 to the system.
    const std::wstring wide = ToUtf16(path);
    DWORD error = 0;
    const auto fail = [&](DWORD code) {
        result = static_cast<int>(code);
        return false;
    };
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return fail(kIsAFolder);
    // As > opens it, without emptying it yet: a device (NUL, CON), a pipe, or a file that
    // another process holds without sharing its writing, that is read-only or that the user
    // may not write, shows what it is (or why not) now.
    const HANDLE existing =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return fail(error);
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        // A device or a pipe: written where it is.
        if (!open) {
            CloseHandle(existing);
            return true;
        }
        if (!PlaceOnHandle(existing, place, error)) return fail(error);
        return true;
    }
    bool replace = true;
    BY_HANDLE_FILE_INFORMATION information{};
    if (existing != INVALID_HANDLE_VALUE) {
        // A link is written through, in place, as > writes it; so is a file with other names,
        // one whose holder would not let it be renamed over, and a read-only one that the
        // user may write all the same (a temporary never is read-only).
        const bool link = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool readOnly =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        replace = !link && !readOnly && GetFileInformationByHandle(existing, &information) != 0 &&
                  information.nNumberOfLinks == 1;
        // Held open by anyone else (in any way), it could not be renamed over at the end.
        CloseHandle(existing);
        if (replace) {
            const HANDLE alone = CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
            replace = alone != INVALID_HANDLE_VALUE;
            if (replace) CloseHandle(alone);
        }
    }
    std::wstring temporary;
    HANDLE made = INVALID_HANDLE_VALUE;
    if (replace) {
        made = CreateTemporary(wide, temporary, error);
        if (made == INVALID_HANDLE_VALUE && existing == INVALID_HANDLE_VALUE) return fail(error);
    }
    if (made != INVALID_HANDLE_VALUE) {
        if (existing != INVALID_HANDLE_VALUE) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = (information.dwFileAttributes & kKeptAttributes) != 0
                                       ? information.dwFileAttributes & kKeptAttributes
                                       : FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(made, FileBasicInfo, &basic, sizeof basic);
        }
        place.temporary = true;
        place.native = ToUtf8(temporary);
        place.nativeTarget = path;
        place.target = path;
        place.writePath = place.native;
        if (!open) {
            CloseHandle(made);
            return true;
        }
        if (!PlaceOnHandle(made, place, error)) {
            DeleteFileW(temporary.c_str());
            place.temporary = false;
            return fail(error);
        }
        return true;
    }
    // In place, emptied as > empties it.
    if (!open) return true;
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(GetLastError());
    if (!PlaceOnHandle(file, place, error)) return fail(error);
    return true;
}

bool ReplaceWithTemporary(OutputPlace& place, int& result, bool& renamed) {
    renamed = false;
    const HANDLE h = place.fd >= 0 ? HandleOf(place.fd) : INVALID_HANDLE_VALUE;
    // Durable: the lines on the disk before the name points at them; the rename written
    // through.
    if (h != INVALID_HANDLE_VALUE && FlushFileBuffers(h) == 0) {
        result = static_cast<int>(GetLastError());
        return false;
    }
    if (!CloseOutputPlace(place, result)) return false;
    if (MoveFileExW(ToUtf16(place.native).c_str(), ToUtf16(place.nativeTarget).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        result = static_cast<int>(GetLastError());
        return false;
    }
    renamed = true;
    place.temporary = false;
    return true;
}

bool CloseOutputPlace(OutputPlace& place, int& result) {
    if (place.fd < 0 || place.inherited) {
        place.fd = -1;
        return true;
    }
    const int fd = place.fd;
    place.fd = -1;
    if (_close(fd) != 0) {
        result = static_cast<int>(GetLastError());
        return false;
    }
    return true;
}

void RemoveTemporary(OutputPlace& place) {
    int ignored = 0;
    CloseOutputPlace(place, ignored);
    if (place.temporary) DeleteFileW(ToUtf16(place.native).c_str());
    place.temporary = false;
}

long WriteSomeTo(int fd, bool /*mayBlock*/, const char* data, std::size_t size, bool /*wakeable*/) {
    const HANDLE h = HandleOf(fd);
    DWORD mode = 0;
    // A console takes the characters whole (the pieces asked for end at line ends); pipes,
    // devices and files take the bytes as they are.
    if (GetConsoleMode(h, &mode) != 0)
        return WriteConsoleText(h, std::string_view(data, size)) ? static_cast<long>(size) : -1;
    DWORD written = 0;
    if (WriteFile(h, data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &written,
                  nullptr) == 0) {
        const DWORD error = GetLastError();
        errno = ErrnoOf(error);
        SetLastError(error);
        return -1;
    }
    return static_cast<long>(written);
}

std::string SystemErrorText(int code) {
    if (static_cast<DWORD>(code) == kIsAFolder) return std::strerror(EISDIR);
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    // One line, no full stop: as the other reasons read.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    if (message.empty()) return "system error " + std::to_string(code);
    return ToUtf8(message);
}

long PeakResidentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

// A console's width is not asked: the bar fits the default.
int StandardErrorColumns() { return 0; }

// Windows has no signal for a resized console.
void FollowResizes(void (* /*onResize*/)(int)) {}
void StopFollowingResizes() {}

// The C library's SIGINT and SIGBREAK are the keys the user pressed.
const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "Ctrl+C";
        case SIGBREAK:
            return "Ctrl+Break";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

const SystemHelp& HelpOfThisSystem() {
    static const SystemHelp help{
        "of the\n"
        "user's regional settings (Decimal symbol)\n",
        "The window and this program take the decimal separator from the user's regional\n"
        "settings; --separator gives another.\n",
        "Ctrl+C or Ctrl+Break ends the run after the lines already written (none cut off).\n",
        "130 after\n"
        "Ctrl+C, 149 after Ctrl+Break.\n",
        "attributes (hidden, system); FILE is written in place, as >\n"
        "writes it, when it is a link, has another hard link, is\n"
        "read-only (and still writable), or another program holds it\n"
        "open; a device (NUL, CON) or a named pipe is written as it is\n"};
    return help;
}
}  // namespace cli
