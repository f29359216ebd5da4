#pragma once
// One pass of a run over the streamed window matrix X: the row step (add the pass's row, drop
// the one that left the window, fill it from the generator) and the compute step (square the
// window through the work pool, then its determinant).
#include <cstdint>

#include "matrix/Arithmetic.h"
#include "matrix/Dmatrix.h"
#include "vcl/core/Random.h"

namespace stream {
inline constexpr std::int32_t N = 50;            // window height, row length, shape of X2
inline constexpr std::int32_t RowLimit = 10000;  // rows a run streams at most
inline constexpr int RandomRange = 32767;        // the generator's largest value

// The extended value nearest 1/32767.
inline constexpr Extended kUnit = Extended(1) / Extended(RandomRange);

// v = (r mod 32767 + 1) * u for the generator's next draw r: between u and 32767 * u.
inline Extended NextValue(vcl::RandomGenerator& generator) {
    return dmatrix::arithmetic::Multiply(Extended(generator.Draw() % RandomRange + 1), kUnit);
}
// The same from the runtime's generator of this thread, as the window draws.
inline Extended NextValue() { return NextValue(vcl::ThreadRandomGenerator()); }

// Pass steps 1-3 with X.RowCount = k: adds row k-1, drops row k-51 once the window has slid
// past it, and fills row k-1 with N values in column order; the row is kept split for the N
// products it takes part in (dmatrix::kernels::KeepSplitRow).
void AddStreamRow(DMatrix& x, vcl::RandomGenerator& generator);

// True once X.RowCount >= X.Rows: the window is full and the pass computes.
inline bool WindowFull(const DMatrix& x) { return x.RowCount >= x.Rows; }

// x2 = x * x (through WorkPool[x.Slot]); returns the determinant of x2.
Extended ComputeStep(DMatrix& x, DMatrix& x2);
}  // namespace stream
