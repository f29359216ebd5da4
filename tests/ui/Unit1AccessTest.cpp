// The main window for assistive tools and at the display's scale, on Qt only (Wine implements
// no IAccPropServices for the accessible names, and the ink of Qt's own drawing is compared
// here): the button has the focus from the start and the labels never take it; the labels and
// the button have accessible names, and what they show stays audible; and at the display's
// scale (this suite also runs with QT_SCALE_FACTOR=2) no text is clipped. The keys that press
// the button are in the window suite (Unit1Test.cpp), run on every window system.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/WindowDriver.h"
#include "tests/support/WindowFixture.h"
#include "ui/Unit1.h"
#include "vcl/core/Random.h"
#include "vcl/qt/QtControl.h"

using testsupport::AtDispatch;

namespace {
class WindowAccess : public testsupport::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        Application->ProcessMessages();
    }

    QWidget* ButtonWidget() const { return vcl::qt::WidgetOf(*form->Button1); }
};

QString AccessibleText(TControl* control, QAccessible::Text which) {
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(vcl::qt::WidgetOf(*control));
    return accessible ? accessible->text(which) : QString("(no accessible interface)");
}

// The smallest rectangle holding every pixel that differs from the top-left one (the
// background), in device pixels.
QRect Ink(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
    return ink;
}
}  // namespace

TEST_F(WindowAccess, ButtonHasTheFocusFromTheStart) {
    EXPECT_EQ(vcl::qt::WidgetOf(*form)->focusWidget(), ButtonWidget());
    EXPECT_EQ(QApplication::focusWidget(), ButtonWidget());
    EXPECT_EQ(vcl::qt::WidgetOf(*form->Label1)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(vcl::qt::WidgetOf(*form->Label2)->focusPolicy(), Qt::NoFocus);
}

// The labels are called what they show the value of, their readout heard as the description;
// the button is called by its caption, which holds what it is seen as (speech control by the
// caption), and described by what it does.
TEST_F(WindowAccess, ControlsHaveAccessibleNamesAndTheirTextsStayAudible) {
    struct Case {
        TControl* control;
        const char* name;
        const char* description;
    };
    for (const Case& c :
         {Case{form->Label1, "Первый элемент X2", ""}, Case{form->Label2, "Определитель X2", ""},
          Case{form->Button1, "ПУСК", "Пуск и остановка расчёта"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccessibleText(c.control, QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(AccessibleText(c.control, QAccessible::Description).toStdString(), c.description);
    }
    // A readout and the button's state during a run are heard.
    std::string buttonInRun, buttonDescriptionInRun;
    AtDispatch(5, [&] {
        buttonInRun = AccessibleText(form->Button1, QAccessible::Name).toStdString();
        buttonDescriptionInRun =
            AccessibleText(form->Button1, QAccessible::Description).toStdString();
        testsupport::PostClick(form->Button1);
    });
    testsupport::PostClick(form->Button1);
    Application->ProcessMessages();
    EXPECT_EQ(buttonInRun, "СТОП");
    EXPECT_EQ(buttonDescriptionInRun, "Пуск и остановка расчёта");
    EXPECT_EQ(AccessibleText(form->Button1, QAccessible::Name).toStdString(), "ПУСК");
    form->Label2->Caption = "det = 4764404427046,05";
    EXPECT_EQ(AccessibleText(form->Label2, QAccessible::Description).toStdString(),
              "det = 4764404427046,05");
    EXPECT_EQ(AccessibleText(form->Label2, QAccessible::Name).toStdString(), "Определитель X2");
}

// Each label drawn at the display's scale holds all the ink of its text: the same text drawn
// with room to spare has the same ink. The button's caption fits its contents rectangle.
TEST_F(WindowAccess, NoTextIsClippedAtTheDisplaysScale) {
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const double scale = factor ? std::atof(factor) : 1.0;
    EXPECT_DOUBLE_EQ(vcl::qt::WidgetOf(*form)->devicePixelRatioF(), scale);

    for (TLabel* label : {form->Label1, form->Label2}) {
        for (const char* text :
             {"X2[0][0] = 12,3289931254131", "X2[0][0] = -1,23456789012346E-4951",
              "det = -4764404427046,05", "det = 1,99956451729794E+300", "det = 0"}) {
            SCOPED_TRACE(label->Name + ": " + text);
            label->Caption = text;
            QLabel* shown = static_cast<QLabel*>(vcl::qt::WidgetOf(*label));
            const QImage image = shown->grab().toImage();
            EXPECT_EQ(image.width(), static_cast<int>(shown->width() * scale));

            QLabel roomy(shown->text());
            roomy.setFont(shown->font());
            roomy.setPalette(shown->palette());
            roomy.setContentsMargins(0, 0, 0, 0);
            roomy.setAlignment(shown->alignment());
            roomy.resize(shown->width() + 40, shown->height() + 20);
            const QRect ink = Ink(image), roomyInk = Ink(roomy.grab().toImage());
            ASSERT_FALSE(roomyInk.isEmpty());
            EXPECT_EQ(ink, roomyInk) << "in " << image.width() << " x " << image.height();
        }
    }
    for (const char* caption : {"ПУСК", "СТОП"}) {
        form->Button1->Caption = caption;
        auto* button = static_cast<QPushButton*>(ButtonWidget());
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        EXPECT_GE(contents.width(), metrics.horizontalAdvance(button->text())) << caption;
        EXPECT_GE(contents.height(), metrics.height()) << caption;
    }
}
