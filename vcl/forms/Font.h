#pragma once
// A control's font as values; the control applies them to its window-system object whenever
// one changes (Changed).
#include <functional>

#include "vcl/core/AnsiString.h"
#include "vcl/forms/Property.h"
#include "vcl/forms/Types.h"

// Height < 0: character height in pixels; > 0: cell height (character plus leading).
class TFont {
public:
    TFont();
    vcl::Property<TColor> Color{clWindowText};
    vcl::Property<int> Height{-11};
    vcl::Property<AnsiString> Name{"MS Sans Serif"};
    vcl::Property<TFontStyles> Style{0};
    vcl::Property<int> Charset{DEFAULT_CHARSET};

    void Assign(const TFont& source);
    // Called after any of the font's properties changed.
    std::function<void()> Changed;
};
