#pragma once
// The window's two readouts begin with these words; the runner's text lines repeat them, so
// that a line is the window's readout number for number.
namespace stream {
inline constexpr const char* kX2Readout = "X2[0][0] = ";
inline constexpr const char* kDetReadout = "det = ";
}  // namespace stream
