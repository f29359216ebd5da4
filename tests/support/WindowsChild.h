#pragma once
// The runner's Windows build started by the Windows tests: where streamdet-cli.exe lies beside
// the test's own build, all a pipe or file carries until its writers close it, and the end of
// a started process with its exit code.
#include <windows.h>

#include <string>

namespace testsupport {

// The runner beside this test's build: build/tests/X.exe and build/cli/streamdet-cli.exe.
inline std::wstring RunnerPath() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + L"..\\cli\\streamdet-cli.exe";
}

// Everything `handle` gives until its end (a pipe whose writers are all closed, or a file's end).
inline std::string ReadAll(HANDLE handle) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

// Waits for the started process to end, closes its handles and gives its exit code.
inline DWORD WaitForExit(PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return exitCode;
}

}  // namespace testsupport
