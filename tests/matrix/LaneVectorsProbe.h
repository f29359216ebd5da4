#pragma once
// The vector lanes' operations (matrix/LaneVectors.h) on arrays of one vector's lanes, for
// LaneVectorsTest.cpp: LaneVectorsProbe.cpp alone is compiled for the lanes (x86-64-v3 on
// x86-64), so the test calls them through plain functions only.
#include <cstddef>
#include <cstdint>

namespace dmatrix::portable::lanes::probe {
// The lanes of one vector; every array below has this many.
std::size_t LanesPerVector();

// out = ShiftLeft(v, count), ShiftRight(v, count).
void ShiftLeft(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out);
void ShiftRight(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out);
// out = ShiftLeftUpTo64(v, count), ShiftRightUpTo64(v, count).
void ShiftLeftUpTo64(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out);
void ShiftRightUpTo64(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out);

// out = ll, lh, hl, hh of ProductsOf(HalvesOf(a), b), one after the other (4 x the lanes).
void Products(std::uint64_t a, const std::uint64_t* b, std::uint64_t* out);

// out = SignedGreater(a, b), Equal(a, b) and Select(mask, t, f); Any(mask).
void SignedGreater(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out);
void Equal(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out);
void Select(const std::uint64_t* mask, const std::uint64_t* t, const std::uint64_t* f,
            std::uint64_t* out);
bool Any(const std::uint64_t* mask);
}  // namespace dmatrix::portable::lanes::probe
