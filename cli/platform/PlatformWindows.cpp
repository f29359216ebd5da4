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
#include <memory>
#include <string>

#include "cli/platform/Platform.h"
#include "vcl/core/UserDecimalSeparator.h"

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

long WriteSomeOfStandardOutput(const char* data, std::size_t size, bool /*wakeable*/) {
    // A console takes the characters whole (the pieces asked for end at line ends); pipes and
    // files take the bytes as they are.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0)
        return WriteText(stdout, std::string_view(data, size)) ? static_cast<long>(size) : -1;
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

bool WriteText(std::FILE* stream, std::string_view text) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (text.empty() || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // A console shows bytes in its output code page (866, 437...): give it the characters.
    std::fflush(stream);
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

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::string UserDecimalSeparator() { return vcl::UserDecimalSeparator(); }

std::FILE* CreateTemporaryBeside(const std::string& path, std::string& made) {
    // A name from the process and a counter, created only where none exists (_O_EXCL).
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name =
            path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
        const int fd =
            _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* stream = _fdopen(fd, "wb");
        if (stream == nullptr) {
            _close(fd);
            _unlink(name.c_str());
            return nullptr;
        }
        made = name;
        return stream;
    }
    errno = EEXIST;
    return nullptr;
}

long PeakResidentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}
}  // namespace cli
