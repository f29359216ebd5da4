#include "matrix/PortableEliminationLanes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "matrix/EliminationLanes.h"
#include "matrix/PortableSteps.h"
#include "vcl/core/float80/ExtendedArithmetic.h"
#include "vcl/core/float80/Float80.h"

namespace dmatrix::portable::lanes {
#if defined(STREAMDET_LANES)
namespace {
using steps::Unpacked;
using vcl::float80::Bits;
using vcl::float80::BitsAt;

// The elimination of LeftLookingElimination (PortableKernels.cpp), the elements of a row taken
// eight at a time: on and right of the diagonal all eight go through the same steps; below it
// element k + l has l more steps than element k, so the eight go through the steps they share
// together, and then, as each lane is finished and gives its factor, the lanes right of it
// take the step with that factor.
class LanesElimination {
public:
    explicit LanesElimination(std::size_t n)
        : n_(n),
          stride_(n + kWidth),
          rowSignificands_(n * stride_),
          rowExponents_(n * stride_),
          rowSigns_(n * stride_),
          factorSignificands_(n),
          factorExponents_(n),
          factorSigns_(n),
          factors_{factorSignificands_.data(), factorExponents_.data(), factorSigns_.data()},
          rows_{rowSignificands_.data(), rowExponents_.data(), rowSigns_.data(), stride_} {}

    bool Run(const Extended* const* source, Bits& d) {
        const std::size_t n = n_;
        if (!steps::AllSafeFactors(source, n)) return false;
        d = vcl::float80::FromInteger(1);
        std::vector<vcl::float80::Divisor> pivots(n);
        for (std::size_t j = 0; j < n; ++j) {
            const Extended* row = source[j];
            for (std::size_t k = 0; k < j; k += kWidth) {
                const std::size_t width = std::min(kWidth, j - k);
                std::uint32_t active = (1u << width) - 1;
                Values s = Loaded(row + k, width);
                Steps(s, k, 0, k, active);
                for (std::size_t l = 0; l < width; ++l) {
                    const Unpacked r = steps::UnpackedOf(
                        vcl::float80::DivideBy(steps::BitsOf(Lane(s, l)), pivots[k + l]));
                    if (!steps::IsSafe(r)) return false;
                    SetFactor(k + l, r);
                    active &= ~(1u << l);
                    if (active != 0) Steps(s, k, k + l, k + l + 1, active);
                }
            }
            for (std::size_t k = j; k < n; k += kWidth) {
                const std::size_t width = std::min(kWidth, n - k);
                Values s = Loaded(row + k, width);
                Steps(s, k, 0, j, (1u << width) - 1);
                for (std::size_t l = 0; l < width; ++l) {
                    const Unpacked v = Lane(s, l);
                    if (!steps::IsSafe(v)) return false;
                    SetRowValue(j, k + l, v);
                }
            }
            pivots[j] = steps::TakePivot(steps::BitsOf(RowValue(j, j)), d);
        }
        return true;
    }

private:
    // The steps from..to-1 on the active lanes of the elements from `column` on: the fast
    // ones in lanes, and each step a lane cannot take so the scalar way, for every active lane.
    void Steps(Values& s, std::size_t column, std::size_t from, std::size_t to,
               std::uint32_t active) const {
        for (std::size_t i = from; i < to; ++i) {
            i = FastSteps(s, factors_, rows_, column, i, to, active);
            if (i == to) return;
            const Unpacked r{factors_.significand[i],
                             static_cast<std::int32_t>(factors_.exponent[i]),
                             static_cast<std::uint32_t>(factors_.negative[i])};
            for (std::size_t l = 0; l < kWidth; ++l)
                if ((active >> l & 1u) != 0)
                    SetLane(s, l, steps::SubtractProduct(Lane(s, l), r, RowValue(i, column + l)));
        }
    }

    static Values Loaded(const Extended* elements, std::size_t width) {
        Values s{};
        for (std::size_t l = 0; l < width; ++l)
            SetLane(s, l, steps::UnpackedOf(BitsAt(&elements[l])));
        return s;
    }
    static Unpacked Lane(const Values& s, std::size_t l) {
        return {s.significand[l], static_cast<std::int32_t>(s.exponent[l]),
                static_cast<std::uint32_t>(s.negative[l])};
    }
    static void SetLane(Values& s, std::size_t l, Unpacked v) {
        s.significand[l] = v.significand;
        s.exponent[l] = v.exponent;
        s.negative[l] = v.negative;
    }
    Unpacked RowValue(std::size_t i, std::size_t k) const {
        const std::size_t at = i * stride_ + k;
        return {rowSignificands_[at], static_cast<std::int32_t>(rowExponents_[at]),
                static_cast<std::uint32_t>(rowSigns_[at])};
    }
    void SetRowValue(std::size_t i, std::size_t k, Unpacked v) {
        const std::size_t at = i * stride_ + k;
        rowSignificands_[at] = v.significand;
        rowExponents_[at] = v.exponent;
        rowSigns_[at] = v.negative;
    }
    void SetFactor(std::size_t i, Unpacked r) {
        factorSignificands_[i] = r.significand;
        factorExponents_[i] = r.exponent;
        factorSigns_[i] = r.negative;
    }

    std::size_t n_;
    std::size_t stride_;  // past the row's end, room for the lanes of its last columns
    // The finished pivot-row values w(i, k), k >= i, at i * stride_ + k.
    std::vector<std::uint64_t> rowSignificands_;
    std::vector<std::int64_t> rowExponents_;
    std::vector<std::uint64_t> rowSigns_;
    // The finished factors r(j, 0..j-1) of the row at hand.
    std::vector<std::uint64_t> factorSignificands_;
    std::vector<std::int64_t> factorExponents_;
    std::vector<std::uint64_t> factorSigns_;
    Factors factors_;
    PivotRows rows_;
};
}  // namespace
#endif

bool Eliminate(const Extended* const* source, std::size_t n, vcl::float80::Bits& d) {
#if defined(STREAMDET_LANES)
    LanesElimination lanes(n);
    return lanes.Run(source, d);
#else
    static_cast<void>(source);
    static_cast<void>(n);
    static_cast<void>(d);
    return false;
#endif
}
}  // namespace dmatrix::portable::lanes
