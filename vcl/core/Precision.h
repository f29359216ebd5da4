#pragma once
// The x87 control word as the program's arithmetic needs it: extended precision (64-bit
// significand) and rounding to nearest. Whoever started the process (a library, a debugger, a
// parent that changed it and forked) may have left it otherwise, which would change every
// result silently; the programs set it before their first arithmetic.
namespace vcl {
// Sets precision control to extended and rounding control to nearest, keeping the exception
// masks. Returns false when it had to change something.
bool RestoreExtendedPrecision();
// True when precision and rounding control are as the arithmetic needs them.
bool ExtendedPrecision();
}  // namespace vcl
