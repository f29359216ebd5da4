// The compute step on the real stream of rows, as the program does it (X2 = X*X through
// WorkPool slot 0, then Det) against the same step by the literal oracle, and the product and
// the determinant on their own. Each iteration slides the window one row and times both
// forms on it back to back, so the ratio counter compares them under the same load.
//   build/bench/streamdet_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>

#include "matrix/Dmatrix.h"
#include "matrix/Kernels.h"
#include "oracle/LiteralOracle.h"
#include "stream/Run.h"
#include "vcl/core/Random.h"

namespace {
using Clock = std::chrono::steady_clock;

// The window X as the pass leaves it: Advance adds rows (pass steps 1-3) until the window is
// full, Next moves on to the next pass. The run starts over (seed 1) when the row table is
// used up, as a new run would. square/window: the oracle's inputs, made outside the timing.
class Stream {
public:
    Stream() { Start(); }
    ~Stream() { Stop(); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void Advance() {
        if (x.RowCount > stream::RowLimit) {
            Stop();
            Start();
        }
        for (;; ++x.RowCount) {
            stream::AddStreamRow(x, vcl::ThreadRandomGenerator());
            if (stream::WindowFull(x)) break;
        }
    }
    void Next() { ++x.RowCount; }

    oracle::Matrix WindowOf(const DMatrix& m) const {
        oracle::Matrix values(stream::N, std::vector<long double>(stream::N));
        for (int i = 0; i < stream::N; ++i)
            for (int j = 0; j < stream::N; ++j)
                values[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = m.At(i, j);
        return values;
    }

    DMatrix x;
    DMatrix x2;
    oracle::Matrix window;
    oracle::Matrix square;

private:
    void Start() {
        vcl::srand(1);
        stream::StartRun(x, x2);
    }
    void Stop() { stream::ReleaseRun(x, x2); }
};

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Every iteration slides the window, runs `prepare` untimed, then `fast` and `literal` on the
// same window back to back; reports both mean times (us) and literal / fast. The iteration
// time Google Benchmark shows is the pair's.
template <class Prepare, class Fast, class Literal>
void SideBySide(benchmark::State& state, Prepare prepare, Fast fast, Literal literal) {
    Stream s;
    double fastTotal = 0;
    double literalTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Advance();
        prepare(s);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(fast(s));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(literal(s));
        const auto t2 = Clock::now();
        benchmark::ClobberMemory();
        fastTotal += Seconds(t0, t1);
        literalTotal += Seconds(t1, t2);
        s.Next();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["fast_us"] = fastTotal / n * 1e6;
    state.counters["literal_us"] = literalTotal / n * 1e6;
    state.counters["ratio"] = literalTotal / fastTotal;
}

void PrepareWindow(Stream& s) { s.window = s.WindowOf(s.x); }

void PrepareSquare(Stream& s) {
    s.x2 = s.x * s.x;
    s.square = s.WindowOf(s.x2);
}

// The step: X2 = X*X through slot 0, then Det of X2; literally: the oracle's product of the
// window with itself, then its determinant (on the oracle's own working copy).
void BM_ComputeStep(benchmark::State& state) {
    SideBySide(
        state, PrepareWindow, [](Stream& s) { return stream::ComputeStep(s.x, s.x2); },
        [](Stream& s) { return oracle::Determinant(oracle::Product(s.window, s.window)); });
}

// The product with its assignment, as the step does it.
void BM_Product(benchmark::State& state) {
    SideBySide(
        state, PrepareWindow,
        [](Stream& s) {
            s.x2 = s.x * s.x;
            return s.x2.Row[0][0];
        },
        [](Stream& s) { return oracle::Product(s.window, s.window)[0][0]; });
}

void BM_Determinant(benchmark::State& state) {
    SideBySide(
        state, PrepareSquare, [](Stream& s) { return s.x2.Det(); },
        [](Stream& s) { return oracle::Determinant(s.square); });
}

// The kernels alone against the library's own plain loops (their fall-back paths): no
// records, no allocation; the product and the elimination each on their own, then both.
struct Scratch {
    Scratch() {
        for (int m = 0; m < 3; ++m)
            for (int i = 0; i < stream::N; ++i) rows[m][i] = store[m][i];
    }
    long double store[3][stream::N][stream::N];
    long double* rows[3][stream::N];
};
Scratch scratch;

const long double* const* WindowRows(const Stream& s) {
    return s.x.Row + (s.x.RowCount - s.x.Rows);
}

long double FastProduct(Stream& s) {
    dmatrix_kernels::Multiply(WindowRows(s), WindowRows(s), scratch.rows[0], stream::N, stream::N,
                              stream::N);
    return scratch.rows[0][0][0];
}
long double PlainProduct(Stream& s) {
    dmatrix_kernels::PlainMultiply(WindowRows(s), WindowRows(s), scratch.rows[0], stream::N,
                                   stream::N, stream::N);
    return scratch.rows[0][0][0];
}
// The elimination of X2 (scratch.rows[0]) on a working copy, as Det has it.
long double FastElimination(Stream&) {
    return dmatrix_kernels::EliminationDeterminant(scratch.rows[0], scratch.rows[1], stream::N);
}
long double PlainElimination(Stream&) {
    for (int i = 0; i < stream::N; ++i)
        for (int j = 0; j < stream::N; ++j) scratch.rows[2][i][j] = scratch.rows[0][i][j];
    return dmatrix_kernels::PlainEliminationDeterminant(scratch.rows[2], stream::N);
}

void BM_MultiplyKernel(benchmark::State& state) {
    SideBySide(
        state, [](Stream&) {}, FastProduct, PlainProduct);
}

void BM_EliminationKernel(benchmark::State& state) {
    SideBySide(
        state, [](Stream& s) { FastProduct(s); }, FastElimination, PlainElimination);
}

void BM_KernelsAgainstPlainLoops(benchmark::State& state) {
    SideBySide(
        state, [](Stream&) {},
        [](Stream& s) {
            FastProduct(s);
            return FastElimination(s);
        },
        [](Stream& s) {
            PlainProduct(s);
            return PlainElimination(s);
        });
}
}  // namespace

BENCHMARK(BM_ComputeStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Product)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Determinant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiplyKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EliminationKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelsAgainstPlainLoops)->Unit(benchmark::kMicrosecond);
