// A label's native half on Win32: a STATIC window of one line, its text coloured by the form
// (WM_CTLCOLORSTATIC), measured with its font.
#include <algorithm>
#include <string>

#include "vcl/win32/Win32Control.h"

namespace vcl::win32 {
namespace {
class Win32Label : public Win32Native<NativeLabel> {
public:
    Win32Label() : Win32Native(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX) {}

    void SetText(const AnsiString& text) override {
        text_ = text;
        ApplyText(text);
    }
    void SetFont(const TFont& font) override {
        ApplyFont(font);
        colour_ = font.Color;
        // The colour is taken at painting.
        if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
    }
    std::optional<COLORREF> TextColour() const override { return ColorRef(colour_); }

    std::optional<Extent> TextSize() const override {
        if (Handle() == nullptr) return std::nullopt;
        HDC dc = GetDC(Handle());
        HGDIOBJ previous = SelectObject(dc, FontHandle());
        const std::wstring text = Widen(text_);
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, previous);
        ReleaseDC(Handle(), dc);
        return Extent{Unscaled(size.cx), Unscaled(std::max<int>(size.cy, metrics.tmHeight))};
    }

private:
    AnsiString text_;
    TColor colour_ = clWindowText;
};
}  // namespace
}  // namespace vcl::win32

std::unique_ptr<vcl::NativeLabel> vcl::native::MakeLabel(TLabel& /*label*/) {
    return std::make_unique<vcl::win32::Win32Label>();
}
