#pragma once
// A form's window kept where the user can reach it: scaled to a high DPI, the rectangle the
// form description gives can run past the screen's edge or under the taskbar.
#include "vcl/win32/Api.h"

namespace vcl::win32 {
// `bounds`, a top-level window's outer rectangle in screen pixels, moved (and shrunk where it
// is larger) into the work area (the screen less the taskbar) of the monitor it lies on most.
RECT KeptInWorkArea(const RECT& bounds);
}  // namespace vcl::win32
