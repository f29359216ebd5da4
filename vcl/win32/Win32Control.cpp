#include "vcl/win32/Win32Control.h"
// (after Win32Control.h, which includes windows.h as the layer does)
#include <oleacc.h>

#include <algorithm>
#include <string>

#include "vcl/win32/WorkArea.h"

namespace vcl::win32 {
namespace {
// The font of a form description, as GDI makes it at `dpi`. "MS Sans Serif" is a bitmap font
// with no Cyrillic on a Western code page: the dialog font stands in for it.
HFONT MakeFont(const TFont& font, int dpi) {
    LOGFONTW description{};
    const int height = font.Height;
    description.lfHeight =
        height < 0 ? -MulDiv(-height, dpi, kDesignDpi) : MulDiv(height, dpi, kDesignDpi);
    const TFontStyles style = font.Style;
    description.lfWeight = (style & fsBold) != 0 ? FW_BOLD : FW_NORMAL;
    description.lfItalic = (style & fsItalic) != 0;
    description.lfUnderline = (style & fsUnderline) != 0;
    description.lfStrikeOut = (style & fsStrikeOut) != 0;
    description.lfCharSet = DEFAULT_CHARSET;
    description.lfQuality = CLEARTYPE_QUALITY;
    std::wstring name = Widen(font.Name.get());
    if (name == L"MS Sans Serif") name = L"MS Shell Dlg 2";
    name.resize(std::min<std::size_t>(name.size(), LF_FACESIZE - 1));
    std::copy(name.begin(), name.end(), description.lfFaceName);
    return CreateFontIndirectW(&description);
}

// The system's annotations of accessible properties (null where it has none): assistive tools
// read a window's name and description from them before the window's own.
IAccPropServices* PropertyServices() {
    static IAccPropServices* const services = [] {
        void* found = nullptr;
        const HRESULT made = CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IAccPropServices, &found);
        return SUCCEEDED(made) ? static_cast<IAccPropServices*>(found) : nullptr;
    }();
    return services;
}

void ClearAnnotations(HWND window) {
    IAccPropServices* services = PropertyServices();
    if (services == nullptr || window == nullptr) return;
    MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
    services->ClearHwndProps(window, OBJID_CLIENT, CHILDID_SELF, properties, 2);
}

void Annotate(HWND window, const GUID& property, const AnsiString& text) {
    IAccPropServices* services = PropertyServices();
    if (services == nullptr || window == nullptr) return;
    if (text.empty()) {
        MSAAPROPID properties[] = {property};
        services->ClearHwndProps(window, OBJID_CLIENT, CHILDID_SELF, properties, 1);
        return;
    }
    services->SetHwndPropStr(window, OBJID_CLIENT, CHILDID_SELF, property, Widen(text).c_str());
}
}  // namespace

void AnnotateAccessibleTexts(HWND window, const AnsiString& name, const AnsiString& description) {
    // Without a name of its own a window is called by its text, as the system does.
    Annotate(window, PROPID_ACC_NAME, name);
    Annotate(window, PROPID_ACC_DESCRIPTION, description);
}

Win32Window* WindowOf(HWND window) {
    return window != nullptr ? static_cast<Win32Window*>(GetPropW(window, kNativeProperty))
                             : nullptr;
}

Win32Window& WindowOf(const NativeControl& native) {
    return const_cast<Win32Window&>(dynamic_cast<const Win32Window&>(native));
}

Win32Window::~Win32Window() {
    if (handle_ != nullptr) {
        ClearAnnotations(handle_);
        RemovePropW(handle_, kNativeProperty);
        DestroyWindow(handle_);
    }
    if (fontHandle_ != nullptr) DeleteObject(fontHandle_);
}

int Win32Window::Dpi() const {
    const UINT dpi = handle_ != nullptr ? GetDpiForWindow(handle_) : 0;
    return dpi != 0 ? static_cast<int>(dpi) : kDesignDpi;
}

int Win32Window::Scaled(int length) const { return MulDiv(length, Dpi(), kDesignDpi); }

int Win32Window::Unscaled(int pixels) const {
    const int dpi = Dpi();
    // Rounding up keeps a size from falling short: 101 pixels at 144 DPI are 67.33, returned as
    // 68.
    return (pixels * kDesignDpi + dpi - 1) / dpi;
}

void Win32Window::MakeWindow(HWND parent) {
    if (handle_ != nullptr) {
        ClearAnnotations(handle_);
        RemovePropW(handle_, kNativeProperty);
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
    // A child is shown once the control has pushed its properties (SetVisible).
    const DWORD style = parent != nullptr ? style_ | WS_CHILD : style_;
    handle_ = CreateWindowExW(parent == nullptr ? WS_EX_CONTROLPARENT : 0, windowClass_, L"", style,
                              0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), this);
    SetPropW(handle_, kNativeProperty, this);
    Created();
}

void Win32Window::ApplyBounds(int left, int top, int width, int height) {
    if (handle_ == nullptr) return;
    RECT bounds{Scaled(left), Scaled(top), Scaled(left) + Scaled(width),
                Scaled(top) + Scaled(height)};
    // A form stays inside its monitor's work area, whatever the DPI made of its size.
    if ((GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD) == 0) bounds = KeptInWorkArea(bounds);
    SetWindowPos(handle_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::ApplyFont(const TFont& font) {
    if (handle_ == nullptr) return;
    HFONT made = MakeFont(font, Dpi());
    // The window does not copy the font, so the new one is set before the old one is deleted.
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    if (fontHandle_ != nullptr) DeleteObject(fontHandle_);
    fontHandle_ = made;
}

void Win32Window::ApplyText(const AnsiString& text) {
    if (handle_ != nullptr) SetWindowTextW(handle_, Widen(text).c_str());
}
}  // namespace vcl::win32
