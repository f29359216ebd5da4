// --output FILE of streamdet-cli.exe measured against cmd's > FILE, both started as Windows
// starts them: paths of any characters (Cyrillic, an emoji beyond the Basic Multilingual
// Plane) written, devices written in place, a file held open or read-only found before the run,
// attributes and other names kept as > keeps them, and messages that show the path as typed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WindowsChild.h"

namespace {
using testsupport::ReadAll;
using testsupport::RunnerPath;
using testsupport::WaitForExit;

std::string Utf8(const std::wstring& wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), bytes,
                        nullptr, nullptr);
    return text;
}

struct Ran {
    DWORD exitCode = 0;
    std::string text;  // standard output and standard error
};

// `commandLine` started in `folder`, its standard output and error into one pipe read here.
Ran Start(std::wstring commandLine, const std::wstring& folder) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    EXPECT_NE(CreatePipe(&read, &write, &inherited, 0), 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, folder.c_str(), &startup, &process);
    EXPECT_NE(started, 0) << "CreateProcessW failed: " << GetLastError();
    CloseHandle(write);
    Ran ran;
    ran.text = ReadAll(read);
    CloseHandle(read);
    if (started == 0) return ran;
    ran.exitCode = WaitForExit(process);
    return ran;
}

void WriteFileText(const std::wstring& path, const std::string& text) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
}

std::string ReadFileText(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(unreadable)";
    std::string text = ReadAll(h);
    CloseHandle(h);
    return text;
}

// What a folder holds, as far as > could change it: each entry's name, its attributes
// (read-only, hidden, system, a folder) and content, the entries of its folders too.
std::string Snapshot(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return "";
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &entry) != 0);
    FindClose(find);
    std::sort(names.begin(), names.end());
    std::string snapshot;
    for (const std::wstring& name : names) {
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        snapshot += Utf8(prefix + name) + " " +
                    ((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? "R" : "-") +
                    ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0 ? "H" : "-") +
                    ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0 ? "S" : "-") + "\n";
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            snapshot += Snapshot(path, prefix + name + L"\\");
        else snapshot += ReadFileText(path) + "\n";
    }
    return snapshot;
}

void RemoveAll(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) RemoveAll(path);
            else DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry) != 0);
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A folder of the test's own under the temporary folder.
class WindowsOutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ =
            std::wstring(temp) + L"streamdet-output-" + std::to_wstring(GetCurrentProcessId());
        RemoveAll(folder_);
        ASSERT_NE(CreateDirectoryW(folder_.c_str(), nullptr), 0) << GetLastError();
    }
    void TearDown() override { RemoveAll(folder_); }
    std::wstring folder_;
};

// Each case twice, in two folders made alike by `setup`: once through cmd's > TARGET, once with
// --output TARGET. Both end alike (0, or both refused before the run, the runner in one line
// that shows the path as typed),
// and the folders are alike after (no temporary left, attributes and other names as > leaves
// them). Handles the setup returns are held open during both runs.
TEST_F(WindowsOutputFile, KeepsAndRefusesWhatCmdsRedirectionDoes) {
    using Setup = std::function<std::vector<HANDLE>(const std::wstring&)>;
    const auto none = [](const std::wstring&) { return std::vector<HANDLE>{}; };
    const auto old = [](const std::wstring& name, DWORD attributes) {
        return [name, attributes](const std::wstring& folder) {
            WriteFileText(folder + L"\\" + name, "old\n");
            if (attributes != 0) SetFileAttributesW((folder + L"\\" + name).c_str(), attributes);
            return std::vector<HANDLE>{};
        };
    };
    const auto held = [](DWORD share) {
        return [share](const std::wstring& folder) {
            WriteFileText(folder + L"\\held.txt", "old\n");
            return std::vector<HANDLE>{CreateFileW((folder + L"\\held.txt").c_str(), GENERIC_READ,
                                                   share, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr)};
        };
    };
    const std::wstring cyrillicFolder = L"\x0418\x0432\x0430\x043D";  // Иван
    const struct {
        const char* what;
        Setup setup;
        std::wstring target;
    } cases[] = {
        {"a new file named with an accent", none, L"\x00E9.csv"},
        // Отчёт-😀.csv
        {"a new file named in Cyrillic with an emoji", none,
         L"\x041E\x0442\x0447\x0451\x0442-\xD83D\xDE00.csv"},
        {"a new file in a Cyrillic folder",
         [&](const std::wstring& folder) {
             CreateDirectoryW((folder + L"\\" + cyrillicFolder).c_str(), nullptr);
             return std::vector<HANDLE>{};
         },
         cyrillicFolder + L"\\x.csv"},
        {"an old file", old(L"out.txt", 0), L"out.txt"},
        {"a hidden file", old(L"out.txt", FILE_ATTRIBUTE_HIDDEN), L"out.txt"},
        {"a read-only file", old(L"out.txt", FILE_ATTRIBUTE_READONLY), L"out.txt"},
        {"a file with another name",
         [](const std::wstring& folder) {
             WriteFileText(folder + L"\\out.txt", "old\n");
             CreateHardLinkW((folder + L"\\other.txt").c_str(), (folder + L"\\out.txt").c_str(),
                             nullptr);
             return std::vector<HANDLE>{};
         },
         L"out.txt"},
        {"a file held open for reading alone", held(FILE_SHARE_READ), L"held.txt"},
        {"a file held open, sharing its writing", held(FILE_SHARE_READ | FILE_SHARE_WRITE),
         L"held.txt"},
        {"a file held open, sharing all",
         held(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), L"held.txt"},
        {"the device NUL", none, L"NUL"},
        {"NUL with an extension", none, L"nul.txt"},
        {"a name of 249 characters", none, std::wstring(245, L'n') + L".csv"},
        {"a missing folder", none, L"missing\\x.csv"},
        {"a folder",
         [&](const std::wstring& folder) {
             CreateDirectoryW((folder + L"\\out").c_str(), nullptr);
             return std::vector<HANDLE>{};
         },
         L"out"},
    };
    const std::wstring run = L"\"" + RunnerPath() + L"\" --rows 52";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto runIn = [&](const wchar_t* name, const std::wstring& commandLine) {
            const std::wstring place = folder_ + L"\\" + name;
            EXPECT_NE(CreateDirectoryW(place.c_str(), nullptr), 0) << GetLastError();
            std::vector<HANDLE> holding = c.setup(place);
            Ran ran = Start(commandLine, place);
            for (const HANDLE h : holding) CloseHandle(h);
            return ran;
        };
        const Ran shell = runIn(L"shell", L"cmd.exe /c \"" + run + L" > \"" + c.target + L"\"\"");
        const Ran runner = runIn(L"runner", run + L" --output \"" + c.target + L"\"");
        // Refused, cmd never starts the runner (Wine's cmd then ends with 0 all the same).
        const bool refused =
            shell.exitCode != 0 || shell.text.find("streamdet-cli: 52 rows, ") == std::string::npos;
        EXPECT_EQ(runner.exitCode != 0, refused) << shell.text << runner.text;
        if (refused) {
            EXPECT_EQ(
                runner.text.rfind("streamdet-cli: cannot create '" + Utf8(c.target) + "': ", 0), 0u)
                << runner.text;
            EXPECT_EQ(std::count(runner.text.begin(), runner.text.end(), '\n'), 1) << runner.text;
        }
        EXPECT_EQ(Snapshot(folder_ + L"\\runner"), Snapshot(folder_ + L"\\shell"));
        RemoveAll(folder_ + L"\\shell");
        RemoveAll(folder_ + L"\\runner");
    }
}

// A message shows the path whole, as typed (one backslash each, any length, its characters),
// and a full disk says so.
TEST_F(WindowsOutputFile, MessagesShowThePathAsTyped) {
    // ...\missing\Папка 📁\x.csv
    const std::wstring missing =
        folder_ + L"\\missing\\\x041F\x0430\x043F\x043A\x0430 \xD83D\xDCC1\\x.csv";
    const struct {
        std::wstring path;
        std::string start;
    } cases[] = {
        {missing, "streamdet-cli: cannot create '" + Utf8(missing) + "': "},
        {L"Z:\\dev\\full",
         "streamdet-cli: cannot write 'Z:\\dev\\full': No space left on device (0 compute steps "
         "written whole)\n"},
    };
    for (const auto& c : cases) {
        const Ran ran =
            Start(L"\"" + RunnerPath() + L"\" --rows 52 --output \"" + c.path + L"\"", folder_);
        EXPECT_EQ(ran.exitCode, 1u) << ran.text;
        EXPECT_EQ(ran.text.rfind(c.start, 0), 0u) << ran.text;
        EXPECT_EQ(std::count(ran.text.begin(), ran.text.end(), '\n'), 1) << ran.text;
    }
}

// A named pipe is written in place, the bytes standard output gets; a reader that goes away
// ends the run with 0 and no message, as on standard output.
TEST_F(WindowsOutputFile, ANamedPipeIsWrittenAsStandardOutputIs) {
    const std::wstring name = L"\\\\.\\pipe\\streamdet-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring run = L"\"" + RunnerPath() + L"\" --rows 3000 --format csv";
    // Its lines, then the summary.
    const Ran plain = Start(run, folder_);
    const std::string lines = plain.text.substr(0, plain.text.find("streamdet-cli: 3000 rows"));
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "a reader that goes away" : "a reader that reads all");
        const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr);
        ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
        std::string got;
        std::thread reader([&] {
            ConnectNamedPipe(pipe, nullptr);
            char buffer[4096];
            DWORD n = 0;
            while (ReadFile(pipe, buffer, leaves ? 100 : sizeof buffer, &n, nullptr) != 0 &&
                   n > 0) {
                got.append(buffer, n);
                if (leaves) break;
            }
            CloseHandle(pipe);
        });
        const Ran ran = Start(run + L" --output " + name, folder_);
        // A runner that never opened the pipe leaves the reader waiting for a writer: one
        // comes and goes (it finds the pipe taken when the runner had it).
        const HANDLE unblock = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (unblock != INVALID_HANDLE_VALUE) CloseHandle(unblock);
        reader.join();
        EXPECT_EQ(ran.exitCode, 0u) << ran.text;
        if (leaves) {
            EXPECT_EQ(ran.text, "");
            continue;
        }
        EXPECT_EQ(ran.text.rfind("streamdet-cli: 3000 rows, 2951 compute steps, ", 0), 0u)
            << ran.text;
        EXPECT_TRUE(got == lines) << got.size() << " bytes against " << lines.size();
    }
}
}  // namespace
