// A form's native half on the page: a positioned element of the form's client size in the
// form's colour; its caption is the page's title.
#include <vector>

#include "vcl/web/WebControl.h"

namespace vcl::web {
namespace {
class WebForm : public WebNative<NativeForm> {
public:
    explicit WebForm(TForm& form) : WebNative("div", form) {
        dom::SetStyle(Element(), "overflow", "hidden");
        dom::SetAttribute(Element(), "role", "main");
        // On the page from the start, hidden until shown, so that labels can measure their text.
        dom::SetStyle(Element(), "visibility", "hidden");
        dom::Append(dom::kPage, Element());
    }
    // The page holds the form; its place on the screen is the page's.
    void SetParent(NativeControl* /*parent*/) override {}
    void SetBounds(int /*left*/, int /*top*/, int width, int height) override {
        dom::SetStyle(Element(), "position", "relative");
        dom::SetStyle(Element(), "width", std::to_string(width) + "px");
        dom::SetStyle(Element(), "height", std::to_string(height) + "px");
    }
    void SetText(const AnsiString& text) override { dom::SetTitle(text); }
    void SetColour(TColor colour) override {
        dom::SetStyle(Element(), "background-color", CssColour(colour));
    }
    void Show(const std::vector<NativeControl*>& tabOrder) override {
        dom::SetStyle(Element(), "visibility", "visible");
        for (std::size_t i = 0; i < tabOrder.size(); ++i)
            dom::SetAttribute(ElementOf(*tabOrder[i]), "tabindex", std::to_string(i + 1));
        if (!tabOrder.empty()) dom::Focus(ElementOf(*tabOrder.front()));
    }
    // A page is not closed by its program: the form stays, as the page does.
    void Close() override {}
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeForm> vcl::native::MakeForm(TForm& form) {
    return std::make_unique<vcl::web::WebForm>(form);
}
