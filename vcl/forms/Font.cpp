/*
 * Funnels changes of the five font properties into the single Changed callback, and copies fonts
 * value by value.
 */
#include "vcl/forms/Font.h"

#include <utility>

TFont::TFont() {
    auto changed = [this](const auto&) {
        if (Changed) Changed();
    };
    Color.OnChange(changed);
    Height.OnChange(changed);
    Name.OnChange(changed);
    Style.OnChange(changed);
    Charset.OnChange(changed);
}

void TFont::Assign(const TFont& source) {
    // The property callbacks find Changed empty during the copy, so five assignments notify once,
    // at the end.
    auto changed = std::exchange(Changed, nullptr);
    Color = source.Color.get();
    Height = source.Height.get();
    Name = source.Name.get();
    Style = source.Style.get();
    Charset = source.Charset.get();
    Changed = std::move(changed);
    if (Changed) Changed();
}
