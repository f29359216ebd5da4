/*
 * Converts text and colours between the layer's form and the one Windows takes, and makes
 * message-only windows. Both text conversions call the API twice, first for the length and then
 * for the characters, and a system colour is looked up at each call, so it follows the current
 * settings.
 */
#include "vcl/win32/Api.h"

namespace vcl::win32 {
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The size is passed explicitly, so the length counts no terminator and embedded zero
    // characters survive.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

COLORREF ColorRef(TColor color) {
    // 0xFF00000F gives GetSysColor(15), while 0x000000FF passes through as pure red.
    const auto bits = static_cast<std::uint32_t>(color);
    // The system colours: 0xFF0000nn is the system's colour number nn.
    if ((bits & 0xFF000000u) != 0) return GetSysColor(static_cast<int>(bits & 0xFFu));
    return static_cast<COLORREF>(bits & 0x00FFFFFFu);
}

HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}
}  // namespace vcl::win32
