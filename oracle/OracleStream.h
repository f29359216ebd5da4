#pragma once
// The window's stream computed by the literal oracle: the generator, the window of the last 50
// rows, the product and the determinant written out on plain vectors. Slow and independent of
// the library's generator, records, pool and kernels.
#include <cstdint>
#include <deque>
#include <vector>

#include "oracle/LiteralOracle.h"
#include "vcl/core/float80/Float80.h"

namespace oracle {
struct Step {
    Extended x2_00;
    Extended det;
};

inline constexpr std::size_t kN = 50;

// The runtime's generator as it is after the start-up seeding with 1, and the row values
// drawn from it: (r mod 32767 + 1) times the extended value nearest 1/32767.
class Values {
public:
    Extended Next() {
        state_ = state_ * 22695477u + 1u;
        const auto r = static_cast<int>((state_ >> 16) & 0x7FFFu);
        return Extended(r % 32767 + 1) * (Extended(1) / Extended(32767));
    }

private:
    std::uint32_t state_ = 1u * 22695477u + 1u;
};

// Calls f(step, rowCount, Step) for every compute step of a run of `rows` rows started right
// after program start.
template <class F>
void Run(std::int32_t rows, F&& f) {
    Values values;
    std::deque<std::vector<Extended>> window;
    std::int64_t step = 0;
    for (std::int32_t k = 1; k <= rows; ++k) {
        std::vector<Extended> row(kN);
        for (auto& v : row) v = values.Next();
        window.push_back(std::move(row));
        if (window.size() > kN) window.pop_front();
        if (window.size() < kN) continue;
        const oracle::Matrix x(window.begin(), window.end());
        const oracle::Matrix x2 = oracle::Product(x, x);
        f(++step, k, Step{x2[0][0], oracle::Determinant(x2)});
    }
}

// FNV-1a over the ten bytes of X2[0][0] and then of det, step after step.
class Digest {
public:
    void Add(Extended v) {
        for (const std::uint8_t b : vcl::float80::ImageOf(v))
            hash_ = (hash_ ^ b) * 0x100000001b3ull;
    }
    void Add(const Step& s) {
        Add(s.x2_00);
        Add(s.det);
    }
    std::uint64_t Value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};
}  // namespace oracle
