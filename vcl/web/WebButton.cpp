// A button's native half on the page: a real <button>, pressed by the mouse and by Space,
// Enter and Return while it has the focus; its clicks go through the layer's queue.
#include "vcl/web/Queue.h"
#include "vcl/web/WebControl.h"

namespace vcl::web {
namespace {
class WebButton : public WebNative<NativeControl> {
public:
    explicit WebButton(TButton& button)
        : WebNative("button", button), receiver_(RegisterReceiver([&button] { button.Click(); })) {
        dom::SetAttribute(Element(), "type", "button");
        dom::SetStyle(Element(), "padding", "0");
        dom::PostClicks(Element(), receiver_);
    }
    ~WebButton() override { UnregisterReceiver(receiver_); }
    WebButton(const WebButton&) = delete;
    WebButton& operator=(const WebButton&) = delete;

private:
    int receiver_;
};
}  // namespace
}  // namespace vcl::web

std::unique_ptr<vcl::NativeControl> vcl::native::MakeButton(TButton& button) {
    return std::make_unique<vcl::web::WebButton>(button);
}
