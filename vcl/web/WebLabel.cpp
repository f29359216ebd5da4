// A label's native half on the page: an element whose text is the caption, on one line,
// measured by the size the browser gives it. The element is no live region: assistive tools
// hear a caption that changes all the time (a readout twice a second) once it has rested for
// a second, through a live region of its own beside it, out of sight.
#include <utility>

#include "vcl/web/WebControl.h"

namespace vcl::web {
namespace {
class WebLabel : public WebNative<NativeLabel> {
public:
    explicit WebLabel(TLabel& label)
        : WebNative("output", label), label_(label), announcer_(dom::Create("span")) {
        dom::SetAttribute(Element(), "aria-live", "off");
        dom::SetAttribute(announcer_, "role", "status");
        for (const auto& [property, value] : {std::pair{"position", "absolute"},
                                              {"width", "1px"},
                                              {"height", "1px"},
                                              {"overflow", "hidden"},
                                              {"clip-path", "inset(50%)"},
                                              {"white-space", "nowrap"}})
            dom::SetStyle(announcer_, property, value);
    }
    ~WebLabel() override { dom::Destroy(announcer_); }
    WebLabel(const WebLabel&) = delete;
    WebLabel& operator=(const WebLabel&) = delete;

    void SetParent(NativeControl* parent) override {
        WebNative::SetParent(parent);
        placed_ = parent != nullptr;
        if (!placed_) {
            dom::Detach(announcer_);
            return;
        }
        if (!label_.Name.empty()) dom::SetAttribute(announcer_, "id", label_.Name + "Announced");
        dom::Append(dynamic_cast<const WebElement&>(*parent).Container(), announcer_);
    }
    void SetText(const AnsiString& text) override {
        dom::SetTextAnnouncedWhenStill(Element(), announcer_, text, kStill);
    }
    std::optional<Extent> TextSize() const override {
        if (!placed_) return std::nullopt;
        // The text's own size: the element shrinks to it while measured.
        dom::SetStyle(Element(), "width", "auto");
        dom::SetStyle(Element(), "height", "auto");
        return Extent{dom::Width(Element()), dom::Height(Element())};
    }

private:
    static constexpr unsigned kStill = 1000;
    const TLabel& label_;
    dom::Element announcer_;
    bool placed_ = false;
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeLabel> vcl::native::MakeLabel(TLabel& label) {
    return std::make_unique<vcl::web::WebLabel>(label);
}
