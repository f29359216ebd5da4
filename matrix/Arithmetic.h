#pragma once
// Which arithmetic computes the library's 80-bit operations: the x87 unit, or the portable
// integer implementation of the same operations (vcl/core/float80/ExtendedArithmetic.h), bit for
// bit the same results. The portable one is the only one where the processor has no x87; on x86-64
// both exist, so that they can be run and compared side by side.
//
// The choice is the process's, made once before any work starts (the runner's --arithmetic);
// it is read, never changed, while threads compute.
#include "vcl/core/float80/Extended.h"

namespace dmatrix::arithmetic {
enum class Arithmetic { kX87, kPortable };

// x87 where the processor has it, otherwise portable.
inline constexpr Arithmetic kDefault = vcl::kHasX87 ? Arithmetic::kX87 : Arithmetic::kPortable;

// Whether this build can compute with `arithmetic` (x87 only where long double is the x87's).
constexpr bool Available(Arithmetic arithmetic) {
    return arithmetic == Arithmetic::kPortable || vcl::kHasX87;
}

// Makes `arithmetic` the one every later operation uses; false (nothing changed) where it is
// not available.
bool Select(Arithmetic arithmetic);
Arithmetic Selected();

// a x b, rounded by the selected arithmetic (the row source's one multiplication).
Extended Multiply(Extended a, Extended b);
}  // namespace dmatrix::arithmetic
