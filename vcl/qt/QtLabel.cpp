// A label's native half on Qt: a QLabel of plain text on one line, measured by its size hint.
#include <QLabel>

#include "vcl/qt/QtControl.h"

namespace vcl::qt {
namespace {
class QtLabel : public QtNative<NativeLabel> {
public:
    QtLabel() : QtNative(new QLabel) {
        Label()->setTextFormat(Qt::PlainText);
        Label()->setWordWrap(false);
        Label()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Label()->setContentsMargins(0, 0, 0, 0);
    }

    void SetText(const AnsiString& text) override {
        Label()->setText(QString::fromStdString(text));
    }
    std::optional<Extent> TextSize() const override {
        const QSize size = Label()->sizeHint();
        return Extent{size.width(), size.height()};
    }

private:
    QLabel* Label() const { return static_cast<QLabel*>(Widget()); }
};
}  // namespace
}  // namespace vcl::qt

std::unique_ptr<vcl::NativeLabel> vcl::native::MakeLabel(TLabel& /*label*/) {
    return std::make_unique<vcl::qt::QtLabel>();
}
