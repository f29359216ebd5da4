#pragma once
// The boundary values of the extended format's arithmetic: the table every pair of which goes
// through each operation, against the x87 unit where there is one and against its results
// carried as data (vcl/BoundaryTable.txt) everywhere.
#include <cstdint>
#include <vector>

#include "vcl/core/float80/ExtendedArithmetic.h"

namespace testsupport {
using vcl::float80::Bits;

constexpr Bits Value(std::uint16_t signExponent, std::uint64_t significand) {
    return {significand, signExponent};
}

// Both signs of each: one of every class, and the values next to the edges of the format
// (thresholds of overflow and underflow, the last place of 1, ties).
inline std::vector<Bits> BoundaryValues() {
    const Bits positives[] = {
        Value(0x0000, 0),                   // zero
        Value(0x0000, 1),                   // smallest denormal
        Value(0x0000, 2),                   //
        Value(0x0000, 0x4000000000000000),  // half the smallest normal
        Value(0x0000, 0x7FFFFFFFFFFFFFFF),  // largest denormal
        Value(0x0000, 0x8000000000000000),  // pseudo-denormal of the smallest normal's value
        Value(0x0000, 0xC000000000000001),  // pseudo-denormal
        Value(0x0001, 0x8000000000000000),  // smallest normal
        Value(0x0001, 0x8000000000000001),  //
        Value(0x0001, 0xFFFFFFFFFFFFFFFF),  //
        Value(0x0040, 0x8000000000000000),  // 2^-16319: products with it underflow
        Value(0x1FFF, 0xC000000000000000),  // about the square root of the smallest normal
        Value(0x3FBF, 0x8000000000000000),  // 2^-64: half the last place of 1
        Value(0x3FBF, 0x8000000000000001),  // just over it
        Value(0x3FC0, 0x8000000000000000),  // 2^-63: the last place of 1
        Value(0x3FFE, 0xFFFFFFFFFFFFFFFF),  // 1 - 2^-65
        Value(0x3FFF, 0x8000000000000000),  // 1
        Value(0x3FFF, 0x8000000000000001),  // 1 + 2^-63
        Value(0x3FFF, 0xC000000000000000),  // 1.5
        Value(0x3FFF, 0xFFFFFFFFFFFFFFFF),  // 2 - 2^-63
        Value(0x3FFF, 0xFFFFFFFFFFFFFFFE),  // times 1 + 2^-63, rounds up to 2
        Value(0x4000, 0xC000000000000000),  // 3
        Value(0x3FFD, 0xAAAAAAAAAAAAAAAB),  // 1/3
        Value(0x400D, 0xFFFE000000000000),  // 32767
        Value(0x5FFE, 0xB504F333F9DE6484),  // about the square root of the largest
        Value(0x7FBE, 0x8000000000000000),  // 2^16319: products with it overflow
        Value(0x7FFE, 0x8000000000000000),  //
        Value(0x7FFE, 0xFFFFFFFFFFFFFFFE),  //
        Value(0x7FFE, 0xFFFFFFFFFFFFFFFF),  // largest finite
        Value(0x7FFF, 0x8000000000000000),  // infinity
        Value(0x7FFF, 0xC000000000000000),  // quiet NaN (the default's positive twin)
        Value(0x7FFF, 0xC000000000000001),  // quiet NaN, larger payload
        Value(0x7FFF, 0xFFFFFFFFFFFFFFFF),  // quiet NaN, largest payload
        Value(0x7FFF, 0x8000000000000001),  // signalling NaN
        Value(0x7FFF, 0xBFFFFFFFFFFFFFFF),  // signalling NaN, largest payload
        Value(0x7FFF, 0x0000000000000000),  // pseudo-infinity
        Value(0x7FFF, 0x4000000000000000),  // pseudo-NaN
        Value(0x3FFF, 0x4000000000000000),  // unnormal
        Value(0x0001, 0x0000000000000000),  // unnormal of significand 0
        Value(0x7FFE, 0x7FFFFFFFFFFFFFFF),  // unnormal at the top
    };
    std::vector<Bits> values;
    for (const Bits v : positives) {
        values.push_back(v);
        values.push_back({v.significand, static_cast<std::uint16_t>(v.signExponent | 0x8000)});
    }
    return values;
}
}  // namespace testsupport
