#include "vcl/web/WebControl.h"

#include <cstdint>
#include <cstdio>

namespace vcl::web {
dom::Element ElementOf(const NativeControl& native) {
    // The reference cast throws std::bad_cast for a native half that is not a WebElement, rather
    // than returning a wrong number.
    return dynamic_cast<const WebElement&>(native).Element();
}

WebElement::WebElement(const char* tag, const TComponent& component)
    : element_(dom::Create(tag)), component_(component) {
    dom::SetStyle(element_, "position", "absolute");
    dom::SetStyle(element_, "box-sizing", "border-box");
    dom::SetStyle(element_, "margin", "0");
    dom::SetStyle(element_, "white-space", "pre");
}

void WebElement::PlaceIn(const NativeControl* parent) {
    if (parent == nullptr) {
        dom::Detach(element_);
        return;
    }
    if (!component_.Name.empty()) dom::SetAttribute(element_, "id", component_.Name);
    dom::Append(dynamic_cast<const WebElement&>(*parent).Container(), element_);
}

AnsiString CssColour(TColor colour) {
    if (colour == clWindowText) return "CanvasText";
    if (colour == clBtnFace) return "ButtonFace";
    const auto c = static_cast<std::uint32_t>(colour);
    // Other system colours: the text's own.
    if ((c & 0xFF000000u) != 0) return "CanvasText";
    // 0x00BBGGRR.
    char css[8];
    // Red is the low byte, so 0x000080FF becomes #ff8000; seven characters and the terminator fill
    // css exactly.
    std::snprintf(css, sizeof css, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return css;
}

AnsiString CssFont(const TFont& font) {
    const TFontStyles style = font.Style;
    // A height of -11 gives 11 pixels, and 16 gives (64 + 2) / 5 = 13; zero gives 0 and ends as
    // the 11 used below.
    const int height = font.Height;
    // A positive height counts the cell with its leading, about a fifth of it.
    const int pixels = height < 0 ? -height : (height * 4 + 2) / 5;
    AnsiString css = (style & fsItalic) != 0 ? "italic " : "";
    css += (style & fsBold) != 0 ? "bold " : "normal ";
    css += std::to_string(pixels > 0 ? pixels : 11) + "px ";
    const AnsiString& name = font.Name;
    // A family named for another platform falls back to the browser's sans-serif.
    if (!name.empty() && name.find_first_of("\"\\") == AnsiString::npos)
        css += "\"" + name + "\", ";
    return css + "sans-serif";
}

AnsiString CssDecoration(const TFont& font) {
    const TFontStyles style = font.Style;
    AnsiString css = (style & fsUnderline) != 0 ? "underline" : "";
    if ((style & fsStrikeOut) != 0) css += css.empty() ? "line-through" : " line-through";
    return css.empty() ? "none" : css;
}
}  // namespace vcl::web
