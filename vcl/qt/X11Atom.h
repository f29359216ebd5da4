#pragma once
// The X11 connection Qt uses and the atoms of the window properties it offers no call for.
#include <xcb/xcb.h>

#include <optional>
#include <string_view>

namespace vcl {
// Qt's xcb connection, or null where the windows are no X11 windows (the offscreen platform
// may offer an X11 interface too, for its GL; Wayland).
xcb_connection_t* X11Connection();
// The atom named `name` on `connection`, if the server answers.
std::optional<xcb_atom_t> X11Atom(xcb_connection_t* connection, std::string_view name);
}  // namespace vcl
