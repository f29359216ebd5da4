#pragma once
// The window manager's frame around a window on X11.
#include <functional>

class QWidget;

namespace vcl {
// Calls `changed` from the event loop whenever the window manager sets or changes the extents
// of the frame it draws around `window` (_NET_FRAME_EXTENTS: it sets them when it frames the
// window, at the latest as the window is mapped), once Qt's frame margins of the window show
// them; for as long as `window` lives. Elsewhere (offscreen, Wayland) nothing is done: there
// the frame is known as soon as the window exists.
void OnFrameExtentsChanged(QWidget& window, std::function<void()> changed);
}  // namespace vcl
