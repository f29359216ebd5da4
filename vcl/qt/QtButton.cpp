// A button's native half on Qt: a QPushButton that Space, Enter and Return press.
#include <QKeyEvent>
#include <QPushButton>

#include "vcl/qt/QtControl.h"

namespace vcl::qt {
namespace {
// A button that a held key presses once: the window system repeats a held key as more presses
// marked auto-repeat, and Return and Enter would click at each (Space waits for its release,
// which Qt already takes only once).
class PressButton : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if (event->isAutoRepeat() &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
            event->accept();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

class QtButton : public QtNative<NativeControl> {
public:
    explicit QtButton(TButton& button) : QtNative(new PressButton) {
        // Enter and Return press the focused button, as Space does.
        Button()->setAutoDefault(true);
        QObject::connect(Button(), &QPushButton::clicked, Button(), [&button] { button.Click(); });
    }

    void SetText(const AnsiString& text) override {
        Button()->setText(QString::fromStdString(text));
    }

private:
    QPushButton* Button() const { return static_cast<QPushButton*>(Widget()); }
};
}  // namespace
}  // namespace vcl::qt

std::unique_ptr<vcl::NativeControl> vcl::native::MakeButton(TButton& button) {
    return std::make_unique<vcl::qt::QtButton>(button);
}
