// A form's native half on the page: drawn as a window of the form's outer size at its Left and
// Top on the page, with a border, a caption bar showing the caption, and the client area in
// the form's colour inside them, where the controls are placed. The frame's measures are those
// of a Windows window of this style at 96 DPI, so the client area is the same size as there.
// The caption is the page's title too.
#include <vector>

#include "vcl/web/WebControl.h"

namespace vcl::web {
namespace {
constexpr int kBorder = 4;
constexpr int kCaptionBar = 19;

class WebForm : public WebNative<NativeForm> {
public:
    explicit WebForm(TForm& form)
        : WebNative("div", form), caption_(dom::Create("div")), client_(dom::Create("div")) {
        dom::SetStyles(Element(), {{"border", std::to_string(kBorder) + "px outset ButtonFace"},
                                   {"background-color", "ButtonFace"},
                                   {"overflow", "hidden"}});
        // On the page from the start, hidden until shown, so that labels can measure their text.
        dom::SetStyle(Element(), "visibility", "hidden");

        dom::SetStyles(caption_, {{"position", "absolute"},
                                  {"left", "0"},
                                  {"top", "0"},
                                  {"right", "0"},
                                  {"height", std::to_string(kCaptionBar) + "px"},
                                  {"padding", "0 4px"},
                                  {"box-sizing", "border-box"},
                                  {"background", "linear-gradient(to right, #0a246a, #a6caf0)"},
                                  {"color", "#ffffff"},
                                  {"font", "bold 11px sans-serif"},
                                  {"line-height", std::to_string(kCaptionBar) + "px"},
                                  {"white-space", "pre"},
                                  {"overflow", "hidden"},
                                  {"user-select", "none"}});
        // The page's title says it to assistive tools already.
        dom::SetAttribute(caption_, "aria-hidden", "true");

        dom::SetStyles(client_, {{"position", "absolute"},
                                 {"left", "0"},
                                 {"top", std::to_string(kCaptionBar) + "px"},
                                 {"right", "0"},
                                 {"bottom", "0"},
                                 {"overflow", "hidden"}});
        dom::SetAttribute(client_, "role", "main");

        dom::Append(Element(), caption_);
        dom::Append(Element(), client_);
        dom::Append(dom::kPage, Element());
    }
    ~WebForm() override {
        dom::Destroy(caption_);
        dom::Destroy(client_);
    }
    WebForm(const WebForm&) = delete;
    WebForm& operator=(const WebForm&) = delete;

    dom::Element Container() const override { return client_; }
    // The page holds the form.
    void SetParent(NativeControl* /*parent*/) override {}
    void SetText(const AnsiString& text) override {
        dom::SetText(caption_, text);
        dom::SetTitle(text);
    }
    void SetColour(TColor colour) override {
        dom::SetStyles(client_, {{"background-color", CssColour(colour)}});
    }
    void Show(const std::vector<NativeControl*>& tabOrder) override {
        dom::SetStyles(Element(), {{"visibility", "visible"}});
        for (std::size_t i = 0; i < tabOrder.size(); ++i)
            dom::SetAttribute(ElementOf(*tabOrder[i]), "tabindex", std::to_string(i + 1));
        if (!tabOrder.empty()) dom::Focus(ElementOf(*tabOrder.front()));
    }
    // A page is not closed by its program: the form stays, as the page does.
    void Close() override {}

private:
    dom::Element caption_;
    dom::Element client_;
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeForm> vcl::native::MakeForm(TForm& form) {
    return std::make_unique<vcl::web::WebForm>(form);
}
