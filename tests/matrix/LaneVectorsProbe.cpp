#include "tests/matrix/LaneVectorsProbe.h"

#include "matrix/LaneVectors.h"

namespace dmatrix::portable::lanes::probe {
std::size_t LanesPerVector() { return kLanesPerVector; }

void ShiftLeft(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out) {
    Store(out, lanes::ShiftLeft(Load(v), Load(count)));
}
void ShiftRight(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out) {
    Store(out, lanes::ShiftRight(Load(v), Load(count)));
}

void ShiftLeftUpTo64(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out) {
    Store(out, lanes::ShiftLeftUpTo64(Load(v), Load(count)));
}
void ShiftRightUpTo64(const std::uint64_t* v, const std::uint64_t* count, std::uint64_t* out) {
    Store(out, lanes::ShiftRightUpTo64(Load(v), Load(count)));
}

void Products(std::uint64_t a, const std::uint64_t* b, std::uint64_t* out) {
    const auto [ll, lh, hl, hh] = ProductsOf(HalvesOf(a), Load(b));
    Store(out, ll);
    Store(out + kLanesPerVector, lh);
    Store(out + 2 * kLanesPerVector, hl);
    Store(out + 3 * kLanesPerVector, hh);
}

void SignedGreater(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
    Store(out, lanes::SignedGreater(Load(a), Load(b)));
}
void Equal(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
    Store(out, lanes::Equal(Load(a), Load(b)));
}
void Select(const std::uint64_t* mask, const std::uint64_t* t, const std::uint64_t* f,
            std::uint64_t* out) {
    Store(out, lanes::Select(Load(mask), Load(t), Load(f)));
}
bool Any(const std::uint64_t* mask) { return lanes::Any(Load(mask)); }
}  // namespace dmatrix::portable::lanes::probe
