// A label's native half on the page: an element whose text is the caption, on one line,
// measured by the size the browser gives it.
#include "vcl/web/WebControl.h"

namespace vcl::web {
namespace {
class WebLabel : public WebNative<NativeLabel> {
public:
    explicit WebLabel(TLabel& label) : WebNative("output", label) {}

    void SetParent(NativeControl* parent) override {
        WebNative::SetParent(parent);
        placed_ = parent != nullptr;
    }
    std::optional<Extent> TextSize() const override {
        if (!placed_) return std::nullopt;
        // The text's own size: the element shrinks to it while measured.
        dom::SetStyle(Element(), "width", "auto");
        dom::SetStyle(Element(), "height", "auto");
        return Extent{dom::Width(Element()), dom::Height(Element())};
    }

private:
    bool placed_ = false;
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeLabel> vcl::native::MakeLabel(TLabel& label) {
    return std::make_unique<vcl::web::WebLabel>(label);
}
