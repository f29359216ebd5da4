/*
 * Implements the form controls directly on Qt widgets: each control owns one widget, and property
 * writes run handlers that update it. User input returns through Qt, with a close event asking
 * HandleClose, and button clicks and timer timeouts going through vcl::Dispatch to the program's
 * handlers. Fonts pass from parent to child in SetParent and again whenever the form's font
 * changes, as long as ParentFont holds. Controls are deleted before the widget they sit on,
 * because Qt deletes child widgets with their parent.
 */
#include "vcl/qt/Forms.h"

#include <QCloseEvent>
#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "vcl/core/Application.h"

namespace vcl {
// Looks only at the environment and opens no connection; a variable set to an empty string counts
// as unset.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}
}  // namespace vcl

namespace {
// The top-level widget of a form: hands the close request to the form.
class FormWindow : public QWidget {
public:
    // The form deletes this widget itself, so Qt must not do so on closing; a closed form can also
    // be shown again.
    explicit FormWindow(TForm* form) : form_(form) { setAttribute(Qt::WA_DeleteOnClose, false); }

protected:
    // Both the window's close button and TForm::Close arrive here; ignoring the event keeps the
    // window open.
    void closeEvent(QCloseEvent* event) override {
        if (form_->HandleClose()) event->accept();
        else event->ignore();
    }

private:
    TForm* form_;
};

// A button that a held key presses once: the window system repeats a held key as more presses
// marked auto-repeat, and Return and Enter would click at each (Space waits for its release,
// which Qt already takes only once).
class PressButton : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (event->isAutoRepeat() &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            // Accepted, so the repeat does not travel on to the parent widget.
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// A system colour follows the palette; others are 0x00BBGGRR.
QColor ToQColor(TColor color, QPalette::ColorRole systemRole) {
    // These two have fixed palette roles whatever systemRole says; any other colour with its top
    // byte set takes systemRole.
    if (color == clWindowText) return QPalette().color(QPalette::WindowText);
    if (color == clBtnFace) return QPalette().color(QPalette::Button);
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0) return QPalette().color(systemRole);
    // Red is the lowest byte: clNavy, 0x800000, gives red 0, green 0 and blue 128.
    const auto c = static_cast<std::uint32_t>(color);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

QFont ToQFont(const TFont& font) {
    QFont result(QString::fromStdString(font.Name.get()));
    // Fonts named for another platform fall back to the system's sans serif.
    result.setStyleHint(QFont::SansSerif);
    // A negative height is the character size itself, so -11 gives 11 pixels. A positive 16 gives
    // (16 * 4 + 2) / 5 = 13, where the + 2 rounds to the nearest pixel.
    const int height = font.Height;
    // A positive height counts the cell with its leading, about a fifth of it.
    const int pixels = height < 0 ? -height : (height * 4 + 2) / 5;
    // Height 0 comes out as 0 pixels, which Qt does not accept, so the font keeps its default
    // size.
    if (pixels > 0) result.setPixelSize(pixels);
    const TFontStyles style = font.Style;
    result.setBold((style & fsBold) != 0);
    result.setItalic((style & fsItalic) != 0);
    result.setUnderline((style & fsUnderline) != 0);
    result.setStrikeOut((style & fsStrikeOut) != 0);
    return result;
}

void ApplyFont(QWidget* widget, const TFont& font) {
    widget->setFont(ToQFont(font));
    // QFont carries no colour, so the text colour goes into the palette. Changing a copy of the
    // widget's palette keeps its other roles, such as the form's background.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color, QPalette::WindowText));
    palette.setColor(QPalette::ButtonText, ToQColor(font.Color, QPalette::ButtonText));
    widget->setPalette(palette);
}
}  // namespace

// ---------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget)
    : TComponent(owner), Font(new TFont), font_(Font), widget_(widget) {
    // Any one of the four writes applies the whole rectangle from the stored values.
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
        // Qt would open a widget without a parent as a window of its own, so the value is only
        // stored until SetParent applies it.
        if (parent_) widget_->setVisible(visible);
    });
    // A font change made on the control itself ends its following of the parent's font.
    Font->Changed = [this] {
        ParentFont = false;
        FontChanged();
    };
}

TControl::~TControl() {
    // The owned controls go first: their widgets are children of this one.
    DestroyComponents();
    // Had this come first, Qt would have deleted the child widgets too, and each child control
    // would then delete its widget a second time.
    delete widget_;
}

void TControl::SetParent(TControl* parent) {
    parent_ = parent;
    widget_->setParent(parent ? parent->widget_ : nullptr);
    if (parent && ParentFont) {
        Font->Assign(*parent->Font);
        // Assign can run Font->Changed, which clears ParentFont; the copied font still counts as
        // the parent's.
        ParentFont = true;
    }
    // Qt hides a widget when its parent changes, so visibility has to be set again here.
    widget_->setVisible(parent && Visible);
}

// A plain widget has no text to show. The label and the button override this; the form sets its
// title in its own Caption handler.
void TControl::CaptionChanged() {}

void TControl::FontChanged() { ApplyFont(widget_, *Font); }

void TControl::ApplyGeometry() { widget_->setGeometry(Left, Top, Width, Height); }

// Runs when either the name or the caption changes. Without a name the description is cleared as
// well.
void TControl::ApplyAccessibleTexts() {
    const AnsiString& name = AccessibleName;
    widget_->setAccessibleName(QString::fromStdString(name));
    // A caption of spaces (the labels before the first readout) says nothing.
    widget_->setAccessibleDescription(
        name.empty() ? QString() : QString::fromStdString(Caption.get()).trimmed());
}

// ---------------------------------------------------------------------------------------------

TForm::TForm(TComponent* Owner) : TControl(Owner, new FormWindow(this)) {
    // Lets Qt fill the background from the palette's Window role, which the Color handler sets.
    Widget()->setAutoFillBackground(true);
    Color.OnChange([this](TColor color) {
        QPalette palette = Widget()->palette();
        palette.setColor(QPalette::Window, ToQColor(color, QPalette::Window));
        Widget()->setPalette(palette);
    });
    // A property holds one handler, so this takes the place of the one TControl installed.
    Caption.OnChange(
        [this](const AnsiString& text) { Widget()->setWindowTitle(QString::fromStdString(text)); });
    Font->Changed = [this] { FontChanged(); };
}

// Runs here so that the components go while the form's own members, such as OnClose, still exist.
TForm::~TForm() { DestroyComponents(); }

void TForm::FontChanged() {
    TControl::FontChanged();
    // Controls that follow the form's font follow its changes.
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* control = dynamic_cast<TControl*>(Components(i));
            control && control->Parent() == this && control->ParentFont) {
            control->Font->Assign(*Font);
            // Without this, a control whose ParentFont was cleared by the copy would follow only
            // the first change.
            control->ParentFont = true;
        }
}

void TForm::Show() {
    Widget()->show();
    // A form shown again keeps the focus and the tab order it already has.
    if (Widget()->focusWidget()) return;
    // Buttons are the controls that take the focus; the lowest TabOrder gets it, and Tab
    // moves on in TabOrder.
    std::vector<TButton*> buttons;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* button = dynamic_cast<TButton*>(Components(i));
            button && button->Parent() == this && button->Visible)
            buttons.push_back(button);
    // Without a button there is nothing to focus, and front() needs at least one element.
    if (buttons.empty()) return;
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](TButton* a, TButton* b) { return a->TabOrder < b->TabOrder; });
    // Links neighbours from front to back: B, A, C gives B to A, then A to C.
    for (std::size_t i = 1; i < buttons.size(); ++i)
        QWidget::setTabOrder(buttons[i - 1]->Widget(), buttons[i]->Widget());
    buttons.front()->Widget()->setFocus(Qt::TabFocusReason);
}

void TForm::Close() { Widget()->close(); }

bool TForm::HandleClose() {
    // Stands when OnClose is unset, so such a form closes.
    TCloseAction action = caHide;
    if (OnClose) {
        try {
            OnClose(this, action);
        } catch (...) {
            Application->HandleException();
            // The exception ends here instead of crossing Qt's event code, and the form stays
            // open.
            action = caNone;
        }
    }
    if (action == caNone) return false;
    if (Application->MainForm == this) Application->Terminate();
    return true;
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* Owner) : TControl(Owner, new QLabel) {
    // QLabel would otherwise guess the format and could render a caption with tags as rich text.
    LabelWidget()->setTextFormat(Qt::PlainText);
    LabelWidget()->setWordWrap(false);
    LabelWidget()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelWidget()->setContentsMargins(0, 0, 0, 0);
    AutoSize.OnChange([this](bool) { AdjustBounds(); });
}

// The cast holds because the constructor hands TControl a QLabel.
QLabel* TLabel::LabelWidget() const { return static_cast<QLabel*>(Widget()); }

void TLabel::CaptionChanged() {
    // The text goes in first, since the size hint is taken from it.
    LabelWidget()->setText(QString::fromStdString(Caption.get()));
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (!AutoSize) return;
    const QSize size = LabelWidget()->sizeHint();
    // Through the properties, so Width and Height tell the size shown.
    Width = size.width();
    // Each write applies the geometry but does not measure again, so this cannot loop.
    Height = size.height();
}

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* Owner) : TControl(Owner, new PressButton) {
    // Enter and Return press the focused button, as Space does.
    ButtonWidget()->setAutoDefault(true);
    // With the widget as context, the connection ends when the widget is deleted.
    QObject::connect(ButtonWidget(), &QPushButton::clicked, ButtonWidget(), [this] { Click(); });
}

QPushButton* TButton::ButtonWidget() const { return static_cast<QPushButton*>(Widget()); }

void TButton::Click() { vcl::Dispatch(OnClick, this); }

void TButton::CaptionChanged() { ButtonWidget()->setText(QString::fromStdString(Caption.get())); }

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TComponent* Owner) : TComponent(Owner), timer_(new QTimer) {
    // Qt's default coarse timer may stray by about 5 percent of the interval.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { vcl::Dispatch(OnTimer, this); });
    Enabled.OnChange([this](bool) { Update(); });
    Interval.OnChange([this](unsigned) { Update(); });
    Update();
}

// Deleting the timer also drops its connection, so no tick reaches a destroyed object.
TTimer::~TTimer() { delete timer_; }

void TTimer::Update() {
    // A QTimer with interval 0 would fire on every pass of the event loop, so 0 means stopped.
    // Starting a running timer begins its period again.
    if (Enabled && Interval > 0u) {
        timer_->start(static_cast<int>(Interval.get()));
    } else {
        timer_->stop();
    }
}
