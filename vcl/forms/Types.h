#pragma once
// The form layer's types that no window system defines: colours, font styles and the events
// with their dispatcher.
#include <cstdint>
#include <functional>

#include "vcl/core/Classes.h"

// Colours as 0x00BBGGRR; the system colours have the top byte set and follow the system's
// settings.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);

// Font styles, combined with |.
using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1u << 0;
constexpr TFontStyles fsItalic = 1u << 1;
constexpr TFontStyles fsUnderline = 1u << 2;
constexpr TFontStyles fsStrikeOut = 1u << 3;

constexpr int DEFAULT_CHARSET = 1;

using TNotifyEvent = std::function<void(TObject* Sender)>;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

namespace vcl {
// Calls `handler` (if set) for `sender`; an exception it throws is shown by
// Application->HandleException and dispatching goes on.
void Dispatch(const TNotifyEvent& handler, TObject* sender);
}  // namespace vcl
