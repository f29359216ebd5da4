// The compute step with the x87 unit against the same step with the portable arithmetic, side
// by side in one process: each iteration slides the window one row and times both on it back
// to back (x87 first, then portable), so the ratio compares them under the same load. The
// product and the determinant on their own as well.
//   build/bench/arithmetic_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>

#include "matrix/Arithmetic.h"
#include "matrix/Dmatrix.h"
#include "stream/Run.h"
#include "vcl/core/Random.h"
#include "vcl/core/float80/Float80.h"

namespace {
using Clock = std::chrono::steady_clock;
using dmatrix::arithmetic::Arithmetic;

// The window of the stream, slid one row an iteration; a new run (seed 1) once the row table
// is used up.
class Window {
public:
    Window() { Start(); }
    ~Window() { stream::ReleaseRun(x, x2); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Slide() {
        if (x.RowCount > stream::RowLimit) {
            stream::ReleaseRun(x, x2);
            Start();
        }
        for (;; ++x.RowCount) {
            stream::AddStreamRow(x, vcl::ThreadRandomGenerator());
            if (stream::WindowFull(x)) break;
        }
    }
    void Next() { ++x.RowCount; }

    DMatrix x;
    DMatrix x2;

private:
    void Start() {
        vcl::srand(1);
        stream::StartRun(x, x2);
    }
};

// Runs `work` with each arithmetic on the same window; reports both mean times (us) and
// portable / x87. Both results must agree bit for bit, or the benchmark stops with an error.
// `prepare` runs untimed first, with the x87 unit.
template <class Prepare, class Work>
void SideBySide(benchmark::State& state, Prepare prepare, Work work) {
    Window w;
    double x87Total = 0;
    double portableTotal = 0;
    for (auto _ : state) {
        w.Slide();
        dmatrix::arithmetic::Select(Arithmetic::kX87);
        prepare(w);
        const auto t0 = Clock::now();
        const Extended a = work(w);
        const auto t1 = Clock::now();
        dmatrix::arithmetic::Select(Arithmetic::kPortable);
        const auto t2 = Clock::now();
        const Extended b = work(w);
        const auto t3 = Clock::now();
        if (!vcl::float80::SameBits(a, b)) {
            state.SkipWithError("the two arithmetics disagree");
            break;
        }
        x87Total += std::chrono::duration<double>(t1 - t0).count();
        portableTotal += std::chrono::duration<double>(t3 - t2).count();
        w.Next();
    }
    dmatrix::arithmetic::Select(dmatrix::arithmetic::kDefault);
    const auto n = static_cast<double>(state.iterations());
    state.counters["x87_us"] = x87Total / n * 1e6;
    state.counters["portable_us"] = portableTotal / n * 1e6;
    state.counters["ratio"] = portableTotal / x87Total;
}

void Nothing(Window&) {}

void BM_ComputeStep(benchmark::State& state) {
    SideBySide(state, Nothing, [](Window& w) { return stream::ComputeStep(w.x, w.x2); });
}

void BM_Product(benchmark::State& state) {
    SideBySide(state, Nothing, [](Window& w) {
        w.x2 = w.x * w.x;
        return w.x2.Row[0][0];
    });
}

void BM_Determinant(benchmark::State& state) {
    SideBySide(
        state, [](Window& w) { w.x2 = w.x * w.x; }, [](Window& w) { return w.x2.Det(); });
}

BENCHMARK(BM_ComputeStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Product)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Determinant)->Unit(benchmark::kMicrosecond);
}  // namespace
