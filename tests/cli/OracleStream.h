#pragma once
// The window's stream computed by the literal oracle: the same generator, the same window of
// the last 50 rows, the product and the determinant written out on plain vectors. Slow and
// independent of the library's records, pool and kernels.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "stream/StreamPass.h"
#include "tests/oracle/LiteralOracle.h"
#include "vcl/core/Random.h"

namespace oraclestream {
struct Step {
    long double x2_00;
    long double det;
};

// Calls f(step, rowCount, Step) for every compute step of a run of `rows` rows, the
// generator seeded as at program start.
template <class F>
void Run(std::int32_t rows, F&& f) {
    vcl::srand(1);
    std::deque<std::vector<long double>> window;
    std::int64_t step = 0;
    for (std::int32_t k = 1; k <= rows; ++k) {
        std::vector<long double> row(stream::N);
        for (auto& v : row) v = stream::NextValue();
        window.push_back(std::move(row));
        if (window.size() > static_cast<std::size_t>(stream::N)) window.pop_front();
        if (window.size() < static_cast<std::size_t>(stream::N)) continue;
        const oracle::Matrix x(window.begin(), window.end());
        const oracle::Matrix x2 = oracle::Product(x, x);
        f(++step, k, Step{x2[0][0], oracle::Determinant(x2)});
    }
}

// FNV-1a over the ten bytes of X2[0][0] and then of det, step after step.
class Digest {
public:
    void Add(long double v) {
        unsigned char bytes[10];
        std::memcpy(bytes, &v, sizeof bytes);
        for (unsigned char b : bytes) hash_ = (hash_ ^ b) * 0x100000001b3ull;
    }
    void Add(const Step& s) {
        Add(s.x2_00);
        Add(s.det);
    }
    std::uint64_t Value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ull;
};
}  // namespace oraclestream
