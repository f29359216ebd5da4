#pragma once
// What the page's native halves share: each owns one element, positioned in its parent, and
// shows the common properties on it (bounds, font, visibility, the accessible texts, the
// control's name as its id); each control's file adds its own.
#include "vcl/forms/Forms.h"
#include "vcl/forms/Native.h"
#include "vcl/web/Dom.h"

namespace vcl::web {
// The element a native half shows itself in, for the layer's own code.
dom::Element ElementOf(const NativeControl& native);

// CSS for a TColor: the system colours as the browser's own (ButtonFace, CanvasText).
AnsiString CssColour(TColor colour);
// CSS for a font: its style, weight, size in pixels and family, falling back to sans-serif;
// and its underline and strike-out.
AnsiString CssFont(const TFont& font);
AnsiString CssDecoration(const TFont& font);

class WebElement {
public:
    WebElement(const WebElement&) = delete;
    WebElement& operator=(const WebElement&) = delete;
    dom::Element Element() const { return element_; }
    // The element the children's elements go into (a form's client area; else the element).
    virtual dom::Element Container() const { return element_; }

protected:
    WebElement(const char* tag, const TComponent& component);
    virtual ~WebElement() { dom::Destroy(element_); }
    // Puts the element into `parent` (null: takes it off the page) under the component's name.
    void PlaceIn(const NativeControl* parent);

private:
    dom::Element element_;
    const TComponent& component_;
};

template <class Native>
class WebNative : public Native, public WebElement {
public:
    WebNative(const char* tag, const TComponent& component) : WebElement(tag, component) {}

    void SetParent(NativeControl* parent) override { PlaceIn(parent); }
    void SetBounds(int left, int top, int width, int height) override {
        dom::SetStyle(Element(), "left", std::to_string(left) + "px");
        dom::SetStyle(Element(), "top", std::to_string(top) + "px");
        dom::SetStyle(Element(), "width", std::to_string(width) + "px");
        dom::SetStyle(Element(), "height", std::to_string(height) + "px");
    }
    void SetText(const AnsiString& text) override { dom::SetText(Element(), text); }
    void SetFont(const TFont& font) override {
        dom::SetStyle(Element(), "font", CssFont(font));
        dom::SetStyle(Element(), "text-decoration", CssDecoration(font));
        dom::SetStyle(Element(), "color", CssColour(font.Color));
    }
    void SetVisible(bool visible) override {
        dom::SetStyle(Element(), "visibility", visible ? "visible" : "hidden");
    }
    void SetAccessibleTexts(const AnsiString& name, const AnsiString& description) override {
        if (name.empty()) dom::RemoveAttribute(Element(), "aria-label");
        else dom::SetAttribute(Element(), "aria-label", name);
        if (description.empty()) dom::RemoveAttribute(Element(), "aria-description");
        else dom::SetAttribute(Element(), "aria-description", description);
    }
};
}  // namespace vcl::web
