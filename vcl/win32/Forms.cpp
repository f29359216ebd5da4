/*
 * Runs forms, labels, buttons and timers on Win32 windows and messages. A change to a property
 * reaches its OnChange handler, which updates the window if there is one; values set earlier wait
 * until MakeWindow applies them. Messages go the other way: the window procedures find the control
 * through a window property, or the timer through its id, and call its methods under Guarded.
 * Positions and sizes are kept at 96 DPI and scaled when applied. A form makes its window in its
 * constructor, other controls in SetParent, so the parent's window must exist first.
 */
#include "vcl/win32/Forms.h"

// windows.h first: commctrl.h needs it.
#include "vcl/win32/Api.h"
// (after Api.h)
#include <commctrl.h>

#include "vcl/win32/WorkArea.h"

#include <algorithm>
#include <map>
#include <vector>

#include "vcl/core/Application.h"

using vcl::win32::ControlOf;
using vcl::win32::Widen;

namespace {
constexpr int kDesignDpi = 96;
// The window property that leads from a window of the layer to its control.
constexpr const wchar_t* kControlProperty = L"StreamdetControl";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A window procedure's body: whatever escapes it is shown, never unwound through the
// system's frames.
template <class Body>
LRESULT Guarded(Body body) {
    try {
        return body();
    } catch (...) {
        Application->HandleException();
        return 0;
    }
}

// The live timers by id: a tick already queued for a timer that is gone finds nothing.
std::map<UINT_PTR, TTimer*>& Timers() {
    static std::map<UINT_PTR, TTimer*> timers;
    return timers;
}

LRESULT CALLBACK LayerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        return Guarded([&] {
            const auto found = Timers().find(wParam);
            if (found != Timers().end()) found->second->Tick();
            return LRESULT{0};
        });
    }
    // A mark of ProcessMessages that a modal loop (a message box) dispatched: nothing to do.
    if (message == vcl::win32::kEndOfWaiting) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The font of a form description, as GDI makes it at `dpi`. "MS Sans Serif" is a bitmap font
// with no Cyrillic on a Western code page: the dialog font stands in for it.
HFONT MakeFont(const TFont& font, int dpi) {
    LOGFONTW description{};
    const int height = font.Height;
    // At 144 DPI, -11 becomes -17 and 16 becomes 24. The sign is kept because GDI reads a negative
    // height as the character height and a positive one as the cell height.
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
    // lfFaceName holds 32 characters with its terminator; a longer name is cut to 31, and the
    // zeroed description supplies the ending zero.
    name.resize(std::min<std::size_t>(name.size(), LF_FACESIZE - 1));
    std::copy(name.begin(), name.end(), description.lfFaceName);
    return CreateFontIndirectW(&description);
}

// The brush the form paints its client area with (a system colour's own brush).
HBRUSH BackgroundBrush(TColor color) {
    // Solid brushes are made once per colour and kept, as the window still paints with the brush
    // after WM_CTLCOLORSTATIC returns it. Callers must not delete the result, which is shared or
    // the system's.
    static std::map<TColor, HBRUSH> brushes;
    const auto bits = static_cast<std::uint32_t>(color);
    if ((bits & 0xFF000000u) != 0) return GetSysColorBrush(static_cast<int>(bits & 0xFFu));
    auto& brush = brushes[color];
    if (brush == nullptr) brush = CreateSolidBrush(vcl::win32::ColorRef(color));
    return brush;
}

LRESULT FormMessage(TForm* form, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED)
                if (auto* button =
                        dynamic_cast<TButton*>(ControlOf(reinterpret_cast<HWND>(lParam))))
                    button->Click();
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, form->BackgroundColour());
            if (auto* label = dynamic_cast<TLabel*>(ControlOf(reinterpret_cast<HWND>(lParam))))
                SetTextColor(dc, label->TextColour());
            return reinterpret_cast<LRESULT>(BackgroundBrush(form->Color));
        }
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, BackgroundBrush(form->Color));
            return 1;
        }
        case WM_CLOSE:
            // DefWindowProcW would destroy the window here; hiding keeps the handle valid, so the
            // form can be shown again.
            if (form->HandleClose()) ShowWindow(window, SW_HIDE);
            return 0;
        // The session ends (log off, shutdown): as a close, the run stops after its pass and
        // the program ends with 0.
        case WM_QUERYENDSESSION:
            if (Application->MainForm == form) form->Close();
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != 0 && Application->MainForm == form) form->Close();
            return 0;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // The suggested rectangle is taken first, as Windows scaled it for the new DPI;
            // DpiChanged then rescales the fonts and the controls, but not the form's own bounds.
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            form->DpiChanged();
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // CreateWindowExW is still running, so the form's handle_ is not set yet and FormMessage
        // works with the window it is given. Messages that come before this one get the default
        // treatment.
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetPropW(window, kControlProperty, creation->lpCreateParams);
    }
    if (message == WM_NCDESTROY) RemovePropW(window, kControlProperty);
    auto* form = dynamic_cast<TForm*>(ControlOf(window));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return Guarded([&] { return FormMessage(form, window, message, wParam, lParam); });
}

// Enter and Return press the focused button, as Space does.
LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR /*id*/, DWORD_PTR button) {
    // lParam carries the key message being asked about, or null for a general question. Claiming
    // Return makes a dialog-style loop deliver it here as WM_KEYDOWN instead of using it for a
    // default button.
    if (message == WM_GETDLGCODE && lParam != 0) {
        const auto* keyMessage = reinterpret_cast<const MSG*>(lParam);
        if (keyMessage->message == WM_KEYDOWN && keyMessage->wParam == VK_RETURN)
            return DefSubclassProc(window, message, wParam, lParam) | DLGC_WANTMESSAGE;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        return Guarded([&] {
            reinterpret_cast<TButton*>(button)->Click();
            return LRESULT{0};
        });
    }
    return DefSubclassProc(window, message, wParam, lParam);
}
}  // namespace

namespace vcl::win32 {
const wchar_t* FormClass() {
    static const wchar_t* const name = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = FormProcedure;
        windowClass.hInstance = Instance();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = L"StreamdetForm";
        RegisterClassExW(&windowClass);
        return L"StreamdetForm";
    }();
    return name;
}

HWND LayerWindow() {
    static const HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = LayerProcedure;
        windowClass.hInstance = Instance();
        windowClass.lpszClassName = L"StreamdetLayer";
        RegisterClassExW(&windowClass);
        return CreateWindowExW(0, L"StreamdetLayer", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               Instance(), nullptr);
    }();
    return window;
}

// A null window, or one without the property, gives null. What is stored must be a TControl*,
// since the void* is cast straight back to that type.
TControl* ControlOf(HWND window) {
    return window != nullptr ? static_cast<TControl*>(GetPropW(window, kControlProperty)) : nullptr;
}
}  // namespace vcl::win32

namespace vcl {
bool HasDisplay() { return true; }
}  // namespace vcl

// ---------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, const wchar_t* windowClass, unsigned long style)
    : TComponent(owner), Font(new TFont), font_(Font), windowClass_(windowClass), style_(style) {
    auto geometry = [this](int) { ApplyGeometry(); };
    Left.OnChange(geometry);
    Top.OnChange(geometry);
    Width.OnChange(geometry);
    Height.OnChange(geometry);
    Caption.OnChange([this](const AnsiString&) {
        CaptionChanged();
        ApplyAccessibleTexts();
    });
    AccessibleName.OnChange([this](const AnsiString&) { ApplyAccessibleTexts(); });
    Visible.OnChange([this](bool visible) {
        if (handle_ != nullptr && parent_ != nullptr)
            ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE);
    });
    Font->Changed = [this] {
        // An edit of the control's own font ends its following of the form's; code that copies the
        // parent's font sets ParentFont back to true afterwards.
        ParentFont = false;
        FontChanged();
    };
}

TControl::~TControl() {
    // The owned controls go first: their windows are children of this one.
    DestroyComponents();
    if (handle_ != nullptr) {
        // With the property gone, messages sent while the window is destroyed no longer find this
        // half-destroyed object.
        RemovePropW(handle_, kControlProperty);
        DestroyWindow(handle_);
    }
    if (fontHandle_ != nullptr) DeleteObject(fontHandle_);
}

HWND TControl::Handle() const { return handle_; }

HFONT TControl::FontHandle() const { return fontHandle_; }

int TControl::Dpi() const {
    const UINT dpi = handle_ != nullptr ? GetDpiForWindow(handle_) : 0;
    return dpi != 0 ? static_cast<int>(dpi) : kDesignDpi;
}

int TControl::Scaled(int length) const { return MulDiv(length, Dpi(), kDesignDpi); }

int TControl::Unscaled(int pixels) const {
    const int dpi = Dpi();
    // Rounds up, so that Scaled does not come out below the pixels measured: 100 pixels at 144 DPI
    // give 67, which scales to 101, whereas 66 would give 99 and cut the text.
    return (pixels * kDesignDpi + dpi - 1) / dpi;
}

void TControl::MakeWindow(HWND parent, unsigned long style) {
    handle_ = CreateWindowExW(parent == nullptr ? WS_EX_CONTROLPARENT : 0, windowClass_, L"", style,
                              0, 0, 0, 0, parent, nullptr, Instance(), this);
    SetPropW(handle_, kControlProperty, this);
    // Each step needs handle_ set. The font comes before the caption because a label measures its
    // caption with FontHandle, and that measurement sets Width and Height, which ApplyGeometry
    // then places.
    Created();
    ApplyFont();
    CaptionChanged();
    ApplyGeometry();
    ApplyAccessibleTexts();
}

void TControl::SetParent(TControl* parent) {
    if (parent_ == parent && handle_ != nullptr) return;
    parent_ = parent;
    // A window is not moved to another parent but made anew, so anything tied to the old handle,
    // such as a button's subclass, has to be set up again in Created.
    if (handle_ != nullptr) {
        RemovePropW(handle_, kControlProperty);
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
    if (parent == nullptr) return;
    if (ParentFont) {
        // Assign can run Font->Changed, which clears ParentFont, so it is set again.
        Font->Assign(*parent->Font);
        ParentFont = true;
    }
    MakeWindow(parent->handle_, style_ | WS_CHILD | (Visible ? WS_VISIBLE : 0));
}

void TControl::CaptionChanged() {
    if (handle_ != nullptr) SetWindowTextW(handle_, Widen(Caption.get()).c_str());
}

void TControl::FontChanged() { ApplyFont(); }

void TControl::Created() {}

void TControl::DpiChanged() {
    ApplyFont();
    ApplyGeometry();
}

void TControl::ApplyFont() {
    if (handle_ == nullptr) return;
    HFONT font = MakeFont(*Font, Dpi());
    // The window takes the new font before the old one is deleted; WM_SETFONT does not hand over
    // ownership, so the handle stays this object's to delete.
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (fontHandle_ != nullptr) DeleteObject(fontHandle_);
    fontHandle_ = font;
}

void TControl::ApplyGeometry() {
    if (handle_ == nullptr) return;
    // The width is scaled on its own, so it does not vary with the position: at 144 DPI, Left 1
    // and Width 75 give 2 to 115, 113 wide, whereas scaling the sum 76 to 114 would leave 112.
    RECT bounds{Scaled(Left), Scaled(Top), Scaled(Left) + Scaled(Width),
                Scaled(Top) + Scaled(Height)};
    // A form stays inside its monitor's work area, whatever the DPI made of its size.
    if (parent_ == nullptr) bounds = vcl::win32::KeptInWorkArea(bounds);
    SetWindowPos(handle_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::ApplyAccessibleTexts() {
    // Assistive tools read a control's window text as its name; the names given here would
    // need IAccPropServices, which Wine does not implement. Kept as values.
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* Owner) : TControl(Owner, vcl::win32::FormClass(), WS_OVERLAPPEDWINDOW) {
    Color.OnChange([this](TColor) {
        if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
    });
    // Replaces the handler set by TControl: a form has no parent font to stop following, so
    // ParentFont is left alone.
    Font->Changed = [this] { FontChanged(); };
    // Made here and not in TControl's constructor, where virtual calls and FormProcedure's
    // dynamic_cast would not yet see a TForm. WS_CLIPCHILDREN keeps the erase from painting over
    // the controls.
    MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
}

TForm::~TForm() { DestroyComponents(); }

void TForm::Created() {}

unsigned long TForm::BackgroundColour() const { return vcl::win32::ColorRef(Color); }

void TForm::CaptionChanged() {
    if (Handle() != nullptr) SetWindowTextW(Handle(), Widen(Caption.get()).c_str());
}

void TForm::FontChanged() {
    TControl::FontChanged();
    // Controls that follow the form's font follow its changes.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this && control->ParentFont) {
            control->Font->Assign(*Font);
            control->ParentFont = true;
        }
}

void TForm::DpiChanged() {
    ApplyFont();
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this)
            control->DpiChanged();
}

void TForm::Show() {
    // Buttons are the controls that take the focus; the lowest TabOrder gets it, and Tab
    // moves on in TabOrder (the windows' order).
    std::vector<TButton*> buttons;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* button = dynamic_cast<TButton*>(Components(i));
            button && button->Parent() == this && button->Visible)
            buttons.push_back(button);
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](TButton* a, TButton* b) { return a->TabOrder < b->TabOrder; });
    HWND after = HWND_TOP;
    // Each button goes right behind the one before: TabOrder 2, 0, 1 leaves the windows in the
    // order 0, 1, 2, ahead of the labels.
    for (TButton* button : buttons) {
        SetWindowPos(button->Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = button->Handle();
    }
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    HWND focus = GetFocus();
    if (!buttons.empty() && (focus == nullptr || !IsChild(Handle(), focus)))
        SetFocus(buttons.front()->Handle());
}

// Sent, not posted, so OnClose has run when this returns, by the same path as the window's close
// button.
void TForm::Close() { SendMessageW(Handle(), WM_CLOSE, 0, 0); }

bool TForm::HandleClose() {
    // Without a handler the form hides. Any answer but caNone ends the same way, with the window
    // hidden by WM_CLOSE, and an exception counts as a refusal; for the main form Terminate is
    // called before the hiding.
    TCloseAction action = caHide;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (...) {
            Application->HandleException();
            action = caNone;
        }
    }
    if (action == caNone) return false;
    if (Application->MainForm == this) Application->Terminate();
    return true;
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* Owner) : TControl(Owner, L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX) {
    AutoSize.OnChange([this](bool) { AdjustBounds(); });
}

unsigned long TLabel::TextColour() const { return vcl::win32::ColorRef(Font->Color); }

void TLabel::CaptionChanged() {
    TControl::CaptionChanged();
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
    // The colour is taken at painting (WM_CTLCOLORSTATIC).
    if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, TRUE);
}

void TLabel::DpiChanged() {
    TControl::DpiChanged();
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (!AutoSize || Handle() == nullptr) return;
    HDC dc = GetDC(Handle());
    // A fresh DC holds the system font, so the label's own is selected for measuring and the
    // previous one put back before release, as GDI will not delete a font still selected.
    HGDIOBJ previous = SelectObject(dc, FontHandle());
    const std::wstring text = Widen(Caption.get());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(Handle(), dc);
    // Through the properties, so Width and Height tell the size shown.
    Width = Unscaled(size.cx);
    // At least one line of the font, so an empty caption keeps its height. Neither assignment
    // measures again, since ApplyGeometry does not call AdjustBounds.
    Height = Unscaled(std::max<int>(size.cy, metrics.tmHeight));
}

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* Owner) : TControl(Owner, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP) {}

void TButton::Created() {
    // Runs for each new window, also after a change of parent. ButtonProcedure casts the value
    // back to TButton*.
    SetWindowSubclass(Handle(), ButtonProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

void TButton::Click() { vcl::Dispatch(OnClick, this); }

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* Owner) : TComponent(Owner) {
    static UINT_PTR lastId = 0;
    // Ids start at 1, since SetTimer needs a nonzero id for a window, and are not used again, so a
    // late tick cannot reach a different timer.
    id_ = ++lastId;
    Timers()[id_] = this;
    Enabled.OnChange([this](bool) { Update(); });
    Interval.OnChange([this](unsigned) { Update(); });
    Update();
}

TTimer::~TTimer() {
    // KillTimer leaves ticks already queued, so the id must leave the map as well.
    if (running_) KillTimer(vcl::win32::LayerWindow(), id_);
    Timers().erase(id_);
}

void TTimer::Tick() { vcl::Dispatch(OnTimer, this); }

void TTimer::Update() {
    // An interval of 0 counts as disabled. running_ keeps KillTimer from being called for a timer
    // that was not started.
    if (Enabled && Interval > 0u) {
        // Given again, the same id starts the period over.
        SetTimer(vcl::win32::LayerWindow(), id_, Interval, nullptr);
        running_ = true;
    } else if (running_) {
        KillTimer(vcl::win32::LayerWindow(), id_);
        running_ = false;
    }
}
