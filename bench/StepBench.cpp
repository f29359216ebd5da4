// The compute step on the real stream of rows, as the program does it (X2 = X*X through
// WorkPool slot 0, then Det) against the same step by the literal oracle, and the product and
// the determinant on their own. Each iteration slides the window one row and times both
// forms on it back to back, so the ratio counter compares them under the same load.
//   build/bench/streamdet_bench --benchmark_repetitions=5
// BM_StepCycles sets the kernels of commit 0c8919b (bench/OldKernels.cpp) beside today's on the
// same windows and gives the step, the product and the elimination in cycles, as multiples of
// the floor of x87 arithmetic slots:
//   taskset -c 3 build/bench/streamdet_bench --benchmark_filter=StepCycles
//   --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/OldKernels.h"
#include "bench/X87Clock.h"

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
    // As a run keeps them: each row split once, when drawn.
    dmatrix::kernels::KeptRowsScope keptRows_;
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
        for (int m = 0; m < kMatrices; ++m)
            for (int i = 0; i < stream::N; ++i) rows[m][i] = store[m][i];
    }
    static constexpr int kMatrices = 5;
    long double store[kMatrices][stream::N][stream::N];
    long double* rows[kMatrices][stream::N];
};
Scratch scratch;

const long double* const* WindowRows(const Stream& s) {
    return s.x.Row + (s.x.RowCount - s.x.Rows);
}

long double FastProduct(Stream& s) {
    dmatrix::kernels::Multiply(WindowRows(s), WindowRows(s), scratch.rows[0], stream::N, stream::N,
                               stream::N);
    return scratch.rows[0][0][0];
}
long double PlainProduct(Stream& s) {
    dmatrix::kernels::PlainMultiply(WindowRows(s), WindowRows(s), scratch.rows[0], stream::N,
                                    stream::N, stream::N);
    return scratch.rows[0][0][0];
}
// The elimination of X2 (scratch.rows[0]) on a working copy, as Det has it.
long double FastElimination(Stream&) {
    return dmatrix::kernels::EliminationDeterminant(scratch.rows[0], scratch.rows[1], stream::N);
}
long double PlainElimination(Stream&) {
    for (int i = 0; i < stream::N; ++i)
        for (int j = 0; j < stream::N; ++j) scratch.rows[2][i][j] = scratch.rows[0][i][j];
    return dmatrix::kernels::PlainEliminationDeterminant(scratch.rows[2], stream::N);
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

// The floor of a step in x87 arithmetic slots, one add, subtract, multiply or divide a slot:
// the product's 125,000 multiplications and as many additions, the elimination's live
// operations (a multiplication and a subtraction for each of the sum of m^2, m = 1..49,
// elements), its 1,225 factors and the 50 products of pivots.
constexpr double kFloorSlots = 250000 + 2 * 40425 + 1225 + 50;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The step's two kernels, then (old) and now, each into its own scratch; the times of the
// product and of the elimination are appended to `times`.
struct StepKernels {
    void (*multiply)(const long double* const*, const long double* const*, long double* const*,
                     std::int32_t, std::int32_t, std::int32_t);
    long double (*eliminate)(const long double* const*, long double* const*, std::int32_t);
    int product;  // scratch matrices: the product, then the elimination's working copy
    std::vector<double> productTimes;
    std::vector<double> eliminationTimes;

    long double Run(const Stream& s) {
        const auto t0 = Clock::now();
        multiply(WindowRows(s), WindowRows(s), scratch.rows[product], stream::N, stream::N,
                 stream::N);
        const auto t1 = Clock::now();
        const long double d =
            eliminate(scratch.rows[product], scratch.rows[product + 1], stream::N);
        const auto t2 = Clock::now();
        productTimes.push_back(Seconds(t0, t1));
        eliminationTimes.push_back(Seconds(t1, t2));
        return d;
    }
};

// Each iteration slides the window and runs the old kernels and today's, in turns first, then
// the step as the program makes it (records, pool, copies, today's kernels); the x87 clock is
// taken every 64 iterations. Counters: medians in cycles (_cyc), in us, and as multiples of
// the floor (_floor); a result that differs between then and now is an error.
void BM_StepCycles(benchmark::State& state) {
    Stream s;
    StepKernels before{old_kernels::Multiply, old_kernels::EliminationDeterminant, 1, {}, {}};
    StepKernels now{
        dmatrix::kernels::Multiply, dmatrix::kernels::EliminationDeterminant, 3, {}, {}};
    std::vector<double> stepTimes;
    std::vector<double> nanosecondsPerCycle;
    std::int64_t iteration = 0;
    for (auto _ : state) {
        s.Advance();
        if (iteration % 64 == 0) nanosecondsPerCycle.push_back(x87clock::NanosecondsPerCycle(3));
        const bool oldFirst = iteration % 2 == 0;
        const long double first = oldFirst ? before.Run(s) : now.Run(s);
        const long double second = oldFirst ? now.Run(s) : before.Run(s);
        const auto t0 = Clock::now();
        const long double step = stream::ComputeStep(s.x, s.x2);
        stepTimes.push_back(Seconds(t0, Clock::now()));
        if (!vcl::float80::SameBits(first, second) || !vcl::float80::SameBits(first, step)) {
            state.SkipWithError("the kernels of then and now disagree");
            break;
        }
        s.Next();
        ++iteration;
    }
    const double cycle = Median(nanosecondsPerCycle) * 1e-9;
    const auto report = [&](const char* name, double seconds, bool floorMultiple) {
        state.counters[std::string(name) + "_cyc"] = seconds / cycle;
        state.counters[std::string(name) + "_us"] = seconds * 1e6;
        if (floorMultiple)
            state.counters[std::string(name) + "_floor"] = seconds / cycle / kFloorSlots;
    };
    const auto sum = [](const StepKernels& k) {
        std::vector<double> total(k.productTimes.size());
        for (std::size_t i = 0; i < total.size(); ++i)
            total[i] = k.productTimes[i] + k.eliminationTimes[i];
        return total;
    };
    report("old_step", Median(sum(before)), true);
    report("new_step", Median(sum(now)), true);
    report("old_product", Median(before.productTimes), false);
    report("new_product", Median(now.productTimes), false);
    report("old_elim", Median(before.eliminationTimes), false);
    report("new_elim", Median(now.eliminationTimes), false);
    report("records_step", Median(stepTimes), true);
    state.counters["ns_per_cycle"] = cycle * 1e9;
}
}  // namespace

BENCHMARK(BM_StepCycles)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Product)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Determinant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MultiplyKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EliminationKernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelsAgainstPlainLoops)->Unit(benchmark::kMicrosecond);
