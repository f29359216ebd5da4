#pragma once
// Window titles on X11 as the program sets them.
class QWidget;

namespace vcl {
// Makes an empty title of `window` stay empty on X11: Qt names an untitled window after the
// application in _NET_WM_NAME, which window managers show before WM_NAME (empty). From when
// the window is shown, the property is removed. Elsewhere (offscreen, Wayland) nothing is done.
void KeepEmptyTitleEmpty(QWidget& window);
}  // namespace vcl
