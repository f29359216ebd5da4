#pragma once
// The runner's two line formats. text: the window's readout, number for number. csv: values a
// script can read back exactly, independent of any locale.
#include <string>

#include "cli/Steps.h"

namespace cli {
// "<step>\tX2[0][0] = <FloatToStr>\tdet = <FloatToStr>\n" with `separator` as the decimal
// separator (the C library's LC_NUMERIC one, which may be longer than one byte). The digits
// never depend on a locale.
std::string TextLine(const StepResult& r, const std::string& separator);

inline constexpr const char* kCsvHeader = "step,rows,x2_00,det,x2_00_bits,det_bits\n";

// "<step>,<rows>,<x2_00>,<det>,<x2_00 image>,<det image>\n", the images as
// vcl::float80::HexImage spells them.
std::string CsvLine(const StepResult& r);

// 21 significant digits in scientific notation with a point ("1.24...e+01"): enough for
// every 80-bit value to read back (strtold in the C locale, std::from_chars) to itself.
std::string ExactDecimal(Extended value);
}  // namespace cli
