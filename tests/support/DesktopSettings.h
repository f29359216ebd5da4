#pragma once
// The settings of a user's desktop, in the environment, that change how Qt shows a window: the
// window system, its scaling, the fonts' DPI, the theme and the style. The window tests show
// their windows on a screen of their own choosing (the offscreen platform, or an Xvfb of their
// own) at a scale of their own choosing, so they take none of these from whoever runs them.
#include <string>
#include <vector>

namespace testsupport {
// For a child's Launch::unset: what the child is to see it sets in Launch::env.
inline std::vector<std::string> DesktopSettings() {
    return {"DISPLAY",
            "WAYLAND_DISPLAY",
            "XDG_SESSION_TYPE",
            "QT_QPA_PLATFORM",
            "QT_QPA_PLATFORMTHEME",
            "QT_STYLE_OVERRIDE",
            "QT_SCALE_FACTOR",
            "QT_SCREEN_SCALE_FACTORS",
            "QT_FONT_DPI",
            "QT_ENABLE_HIGHDPI_SCALING",
            "QT_SCALE_FACTOR_ROUNDING_POLICY",
            "QT_USE_PHYSICAL_DPI",
            "QT_AUTO_SCREEN_SCALE_FACTOR",
            "QT_DEVICE_PIXEL_RATIO"};
}
}  // namespace testsupport
