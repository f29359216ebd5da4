#include "vcl/forms/Forms.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "vcl/core/Application.h"

// Font is declared before font_, so the new TFont exists when font_ takes ownership of it.
TControl::TControl(TComponent* owner, std::unique_ptr<vcl::NativeControl> native)
    : TComponent(owner), Font(new TFont), font_(Font), native_(std::move(native)) {
    auto bounds = [this](int) { PushBounds(); };
    Left.OnChange(bounds);
    Top.OnChange(bounds);
    Width.OnChange(bounds);
    Height.OnChange(bounds);
    Caption.OnChange([this](const AnsiString&) {
        CaptionChanged();
        PushAccessibleTexts();
    });
    AccessibleName.OnChange([this](const AnsiString&) { PushAccessibleTexts(); });
    Visible.OnChange([this](bool visible) {
        if (parent_) native_->SetVisible(visible);
    });
    Font->Changed = [this] {
        ParentFont = false;
        FontChanged();
    };
}

// The native half, a member, is destroyed before the TComponent base, so leaving the owned
// controls to the base would be too late.
TControl::~TControl() {
    // The owned controls go first: their native objects are children of this one's.
    DestroyComponents();
}

void TControl::SetParent(TControl* parent) {
    parent_ = parent;
    native_->SetParent(parent ? parent->native_.get() : nullptr);
    if (parent && ParentFont) {
        Font->Assign(*parent->Font);
        // When Assign runs Font->Changed, ParentFont is cleared; set again, it keeps the control
        // following its parent.
        ParentFont = true;
    }
    // A native object made anew takes every property.
    FontChanged();
    CaptionChanged();
    PushBounds();
    PushAccessibleTexts();
    // Last, so the control appears with its text and bounds in place; without a parent it is
    // hidden.
    native_->SetVisible(parent && Visible);
}

// Goes to the native half directly: the font's value is unchanged, so ParentFont and inherited
// fonts are left alone.
void TControl::MetricsChanged() {
    native_->SetFont(*Font);
    PushBounds();
}

void TControl::CaptionChanged() { native_->SetText(Caption); }

void TControl::FontChanged() { native_->SetFont(*Font); }

void TControl::PushBounds() { native_->SetBounds(Left, Top, Width, Height); }

void TControl::PushAccessibleTexts() {
    const AnsiString& name = AccessibleName;
    if (name.empty()) {
        native_->SetAccessibleTexts(name, AnsiString());
        return;
    }
    // A caption of spaces (the labels before the first readout) says nothing.
    const AnsiString& caption = Caption;
    const auto first = caption.find_first_not_of(' ');
    const auto last = caption.find_last_not_of(' ');
    const AnsiString shown =
        first == AnsiString::npos ? AnsiString() : caption.substr(first, last + 1 - first);
    // A control named by its caption is called what it shows, so that the words on the screen
    // reach it (speech control); the longer name says what it does.
    if (CaptionNamesIt()) native_->SetAccessibleTexts(shown, name);
    else native_->SetAccessibleTexts(name, shown);
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* Owner) : TControl(Owner, vcl::native::MakeForm(*this)) {
    Color.OnChange([this](TColor color) { NativeWindow().SetColour(color); });
    // A property's initial value raises no change, so it is pushed by hand.
    NativeWindow().SetColour(Color);
    // A form has no parent whose font it could follow.
    Font->Changed = [this] { FontChanged(); };
    FontChanged();
}

TForm::~TForm() { DestroyComponents(); }

vcl::NativeForm& TForm::NativeWindow() const { return static_cast<vcl::NativeForm&>(Native()); }

void TForm::FontChanged() {
    TControl::FontChanged();
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this && control->ParentFont) {
            control->Font->Assign(*Font);
            control->ParentFont = true;
        }
}

void TForm::MetricsChanged() {
    // The window system has placed the window itself; its controls follow.
    Native().SetFont(*Font);
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this)
            control->MetricsChanged();
}

void TForm::Show() {
    // Buttons are the controls that take the focus; the lowest TabOrder gets it, and Tab
    // moves on in TabOrder.
    std::vector<TButton*> buttons;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* button = dynamic_cast<TButton*>(Components(i));
            button && button->Parent() == this && button->Visible)
            buttons.push_back(button);
    // Equal TabOrders keep component order: A 1, B 0, C 1 becomes B, A, C.
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](TButton* a, TButton* b) { return a->TabOrder < b->TabOrder; });
    std::vector<vcl::NativeControl*> tabOrder;
    tabOrder.reserve(buttons.size());
    for (TButton* button : buttons) tabOrder.push_back(&button->Native());
    NativeWindow().Show(tabOrder);
}

void TForm::Close() { NativeWindow().Close(); }

bool TForm::HandleClose() {
    TCloseAction action = caHide;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (...) {
            Application->HandleException();
            // A handler that throws keeps the form open, whatever action it had set.
            action = caNone;
        }
    }
    if (action == caNone) return false;
    if (Application->MainForm == this) Application->Terminate();
    return true;
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* Owner) : TControl(Owner, vcl::native::MakeLabel(*this)) {
    AutoSize.OnChange([this](bool) { AdjustBounds(); });
}

void TLabel::CaptionChanged() {
    // The native half needs the new text before it can measure it.
    TControl::CaptionChanged();
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
}

void TLabel::MetricsChanged() {
    TControl::MetricsChanged();
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (!AutoSize) return;
    const std::optional<vcl::NativeLabel::Extent> size =
        static_cast<vcl::NativeLabel&>(Native()).TextSize();
    // Not measurable yet: the old size stays, and SetParent measures again through FontChanged and
    // CaptionChanged.
    if (!size) return;
    // Through the properties, so Width and Height tell the size shown.
    Width = size->width;
    Height = size->height;
}

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* Owner) : TControl(Owner, vcl::native::MakeButton(*this)) {}

void TButton::Click() { vcl::Dispatch(OnClick, this); }

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), native_(vcl::native::MakeTimer(*this)) {
    Enabled.OnChange([this](bool) { Update(); });
    Interval.OnChange([this](unsigned) { Update(); });
    // The defaults raise no change, so this starts a new timer at once, at 1000 ms.
    Update();
}

TTimer::~TTimer() = default;

void TTimer::Tick() { vcl::Dispatch(OnTimer, this); }

// Runs on every write, even of an equal value, so while enabled each write begins the period
// again. Interval 0 stops the timer, as Start needs more than zero.
void TTimer::Update() {
    if (Enabled && Interval > 0u) native_->Start(Interval);
    else native_->Stop();
}
