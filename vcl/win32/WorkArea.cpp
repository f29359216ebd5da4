#include "vcl/win32/WorkArea.h"

#include <algorithm>

namespace vcl::win32 {
RECT KeptInWorkArea(const RECT& bounds) {
    // The monitor the window is to be on, not the one it was made on (at 0, 0).
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &monitor) == 0)
        return bounds;
    const RECT& work = monitor.rcWork;
    const LONG width = std::min(bounds.right - bounds.left, work.right - work.left);
    const LONG height = std::min(bounds.bottom - bounds.top, work.bottom - work.top);
    const LONG left = std::clamp(bounds.left, work.left, work.right - width);
    const LONG top = std::clamp(bounds.top, work.top, work.bottom - height);
    return RECT{left, top, left + width, top + height};
}
}  // namespace vcl::win32
