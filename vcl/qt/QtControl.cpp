/*
 * Turns a control's font and colour values into Qt's and puts them on its widget. ApplyFont sets
 * the QFont built by ToQFont, then writes the font's colour through ToQColor into two palette
 * roles, each being its own fallback for system colours. WidgetOf leads from a native half back to
 * its QWidget.
 */
#include "vcl/qt/QtControl.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <cstdint>

namespace vcl::qt {
QWidget* WidgetOf(const NativeControl& native) {
    // A cast between sibling bases of QtNative; a native half that is no QtWidget throws
    // std::bad_cast.
    return dynamic_cast<const QtWidget&>(native).Widget();
}

QColor ToQColor(TColor color, QPalette::ColorRole systemRole) {
    if (color == clWindowText) return QPalette().color(QPalette::WindowText);
    if (color == clBtnFace) return QPalette().color(QPalette::Button);
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0) return QPalette().color(systemRole);
    // Others are 0x00BBGGRR.
    const auto c = static_cast<std::uint32_t>(color);
    // 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

namespace {
QFont ToQFont(const TFont& font) {
    QFont result(QString::fromStdString(font.Name.get()));
    // Fonts named for another platform fall back to the system's sans serif.
    result.setStyleHint(QFont::SansSerif);
    // Height -13 gives 13 pixels and 16 gives (64 + 2) / 5 = 13; 0 gives 0, which leaves Qt's
    // default size.
    const int height = font.Height;
    // A positive height counts the cell with its leading, about a fifth of it.
    const int pixels = height < 0 ? -height : (height * 4 + 2) / 5;
    if (pixels > 0) result.setPixelSize(pixels);
    const TFontStyles style = font.Style;
    result.setBold((style & fsBold) != 0);
    result.setItalic((style & fsItalic) != 0);
    result.setUnderline((style & fsUnderline) != 0);
    result.setStrikeOut((style & fsStrikeOut) != 0);
    return result;
}
}  // namespace

void ApplyFont(QWidget* widget, const TFont& font) {
    widget->setFont(ToQFont(font));
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(font.Color, QPalette::WindowText));
    palette.setColor(QPalette::ButtonText, ToQColor(font.Color, QPalette::ButtonText));
    widget->setPalette(palette);
}
}  // namespace vcl::qt
