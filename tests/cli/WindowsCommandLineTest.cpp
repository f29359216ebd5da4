// streamdet-cli.exe started as Windows starts it, with a UTF-16 command line (CreateProcessW):
// what no UTF-8 can carry (a lone surrogate) is refused, a character beyond the Basic
// Multilingual Plane arrives whole; and on a console the messages show as characters in any
// code page, where on a pipe they stay the UTF-8 bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "tests/support/WindowsChild.h"

namespace {
using testsupport::ReadAll;
using testsupport::RunnerPath;
using testsupport::WaitForExit;

struct Finished {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Starts the runner with `arguments` after its name; its standard output and standard error
// go to `console` when given, else each to a pipe read here.
Finished RunRunner(const std::wstring& arguments, HANDLE console = nullptr) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (console == nullptr) {
        EXPECT_NE(CreatePipe(&outRead, &outWrite, &inherited, 0), 0);
        EXPECT_NE(CreatePipe(&errRead, &errWrite, &inherited, 0), 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = console != nullptr ? console : outWrite;
    startup.hStdError = console != nullptr ? console : errWrite;
    std::wstring commandLine = L"\"" + RunnerPath() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    EXPECT_NE(started, 0) << "CreateProcessW failed: " << GetLastError();
    Finished finished;
    if (console == nullptr) {
        CloseHandle(outWrite);
        CloseHandle(errWrite);
        std::thread errReader([&] { finished.err = ReadAll(errRead); });
        finished.out = ReadAll(outRead);
        errReader.join();
        CloseHandle(outRead);
        CloseHandle(errRead);
    }
    if (started == 0) return finished;
    finished.exitCode = WaitForExit(process);
    return finished;
}

const char* const kTry = "Try 'streamdet-cli --help' for more information.\n";

TEST(WideCommandLine, ALoneSurrogateIsRefusedWithExitTwo) {
    const struct {
        std::wstring arguments;
        std::string message;
    } cases[] = {
        {L"--separator \xD800", "argument 2 holds U+D800"},
        {L"--separator \xDC00", "argument 2 holds U+DC00"},
        // A low half before its high half is no pair.
        {L"--separator \xDE00\xD83D", "argument 2 holds U+DE00"},
        // Anywhere on the line, also in what would otherwise be refused for another reason.
        {L"--rows 60 --format csv\xDBFF", "argument 4 holds U+DBFF"},
    };
    for (const auto& c : cases) {
        const Finished f = RunRunner(c.arguments);
        EXPECT_EQ(f.exitCode, 2u) << c.message;
        EXPECT_EQ(f.out, "") << c.message;
        EXPECT_EQ(f.err, "streamdet-cli: " + c.message +
                             ", half of a UTF-16 surrogate pair without the other\n" + kTry);
    }
}

TEST(WideCommandLine, CharactersArriveWholeAsUtf8) {
    // U+1F600, a surrogate pair, as the separator of the one step of 50 rows.
    const Finished pair = RunRunner(L"--rows 50 --separator \xD83D\xDE00");
    EXPECT_EQ(pair.exitCode, 0u) << pair.err;
    EXPECT_NE(pair.out.find("\xF0\x9F\x98\x80"), std::string::npos) << pair.out;
    EXPECT_EQ(pair.out.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD: " << pair.out;
    // Cyrillic on a pipe: the message carries its UTF-8 bytes.
    const Finished cyrillic = RunRunner(L"--\x0444\x043E\x0440\x043C\x0430\x0442");
    EXPECT_EQ(cyrillic.exitCode, 2u);
    EXPECT_EQ(cyrillic.err,
              "streamdet-cli: unknown option '--\xD1\x84\xD0\xBE\xD1\x80\xD0\xBC\xD0"
              "\xB0\xD1\x82'\n" +
                  std::string(kTry));
}

// What a console's screen buffer shows from its top left corner, `length` characters.
std::wstring Shown(HANDLE screen, DWORD length) {
    std::wstring text(length, L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, text.data(), length, COORD{0, 0}, &read);
    text.resize(read);
    return text;
}

TEST(ConsoleOutput, CyrillicShowsAsItsCharactersInCodePagesOf866And437) {
    // A console of this process's own (Wine starts a program from a pipe with a half one,
    // which has no code page).
    if (GetConsoleOutputCP() == 0) {
        FreeConsole();
        if (AllocConsole() == 0) GTEST_SKIP() << "no console to be had: " << GetLastError();
    }
    const UINT previous = GetConsoleOutputCP();
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    for (const UINT codePage : {866u, 437u}) {
        SetConsoleOutputCP(codePage);
        // A screen buffer of its own, blank, 80 columns wide.
        HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
        ASSERT_NE(screen, INVALID_HANDLE_VALUE);
        SetConsoleScreenBufferSize(screen, COORD{80, 25});
        const Finished f = RunRunner(L"--\x0444\x043E\x0440\x043C\x0430\x0442", screen);
        EXPECT_EQ(f.exitCode, 2u) << codePage;
        const std::wstring expected =
            L"streamdet-cli: unknown option '--\x0444\x043E\x0440"
            L"\x043C\x0430\x0442'";
        EXPECT_EQ(Shown(screen, static_cast<DWORD>(expected.size())), expected)
            << "code page " << codePage;
        EXPECT_EQ(GetConsoleOutputCP(), codePage) << "the runner changed the code page";
        CloseHandle(screen);
    }
    SetConsoleOutputCP(previous);
}
}  // namespace
