#pragma once
// What the Win32 part of the layer shares inside itself: windows.h as it includes it, the
// text conversions, colours, and the layer's own hidden window. Include it before any other
// header that includes windows.h.
// The layer's constants that windows.h also defines as macros (MB_OK, IDOK,
// DEFAULT_CHARSET), declared first, with the same values.
#include "vcl/core/Application.h"
#include "vcl/forms/Types.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// The application object has a member of this name; the layer calls MessageBoxW by name.
#undef MessageBox

#include <string>

namespace vcl::win32 {
// UTF-8 inside, UTF-16 at the API.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// A colour as GDI takes it: a system colour from the system's settings.
COLORREF ColorRef(TColor color);

// A hidden window (message-only) of a class of its own, registered here with `procedure`.
HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure);

// A hidden window of the layer (message-only): the timers tick on it, and ProcessMessages
// marks the end of what is waiting with kEndOfWaiting. Made on first use.
HWND LayerWindow();
constexpr UINT kEndOfWaiting = WM_APP + 0x100;
}  // namespace vcl::win32
