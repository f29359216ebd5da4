// The runner on every core, measured side by side (runs alternate, so that all see the same
// load on a shared machine; each figure is the median of its repetitions):
//
//   parallel_bench chunks [REPS] [THREADS] [IN_FLIGHT] [ROWS]
//                                            the engine in this process with chunks of 4 to 256
//                                            steps and IN_FLIGHT chunks a thread (default 4),
//                                            10000 and 100000 rows (or ROWS only), against the
//                                            serial loop, and the engine on one thread
//   parallel_bench speedup [REPS]            streamdet-cli --jobs 1, 2, 4, 8, all CPUs; 10000
//                                            and 100000 rows, csv to /dev/null; the speed-up
//                                            against --jobs 1 of the same repetition
//   parallel_bench serial  [REPS] BASELINE   streamdet-cli --jobs 1 against another runner
//                                            binary (the serial loop before the engine)
//   parallel_bench oracle  [REPS]            a whole 10000-row run on every CPU against the
//                                            literal oracle on this one thread
//   parallel_bench memory                    peak resident memory, --jobs 1 and 14, 10000 and
//                                            1000000 rows
//
// The machine's load (/proc/loadavg) is printed before and after each part.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cli/Cpus.h"
#include "cli/Steps.h"
#include "oracle/OracleStream.h"
#include "stream/Parallel.h"
#include "tests/support/ChildProcess.h"
#include "vcl/core/Random.h"

namespace {
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string line;
    std::getline(in, line);
    return line;
}

template <class F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds the whole machine has been busy (all CPUs, every process), from /proc/stat.
double MachineBusySeconds() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    return (user + nice + system + irq + softirq + steal) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A whole process: wall seconds, its peak resident memory in KiB, and how many CPUs the rest
// of the machine kept busy meanwhile (the load it shared the machine with).
struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
    double othersBusy = 0;
    double cpuSeconds = 0;  // its own, all threads
};

ProcessRun RunProcess(const std::string& program, const std::vector<std::string>& args) {
    const double busyBefore = MachineBusySeconds();
    const auto start = std::chrono::steady_clock::now();
    testsupport::ChildProcess child(testsupport::Launch{.program = program,
                                                        .args = args,
                                                        .out = testsupport::Stream::Null(),
                                                        .err = testsupport::Stream::Null()});
    if (!child.Started()) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        std::exit(1);
    }
    const testsupport::Finished f = child.Wait();
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = f.peakKiB;
    run.cpuSeconds = f.cpuSeconds;
    run.othersBusy =
        std::max(0.0, (MachineBusySeconds() - busyBefore - f.cpuSeconds) / run.seconds);
    if (f.exitCode != 0) {
        std::fprintf(stderr, "%s failed\n", program.c_str());
        std::exit(1);
    }
    return run;
}

std::vector<std::string> RunnerArgs(std::int64_t rows, int jobs) {
    return {"--rows", std::to_string(rows), "--jobs", std::to_string(jobs), "--format", "csv"};
}

// The engine over a whole run, the results folded into a digest as a writer would touch them.
std::uint64_t EngineRun(std::int64_t rows, int threads, std::int64_t chunk, int inFlight = 0) {
    oracle::Digest digest;
    stream::ComputeStepsInOrder({1, cli::LastStepOf(rows), threads, chunk, inFlight},
                                [&](std::span<const stream::StepResult> steps) {
                                    for (const auto& r : steps) digest.Add({r.x2_00, r.det});
                                    return true;
                                });
    return digest.Value();
}

// The window's loop over one table of rows, on this thread, with the results folded in.
std::uint64_t SerialLoop(std::int64_t rows) {
    struct Fold {
        oracle::Digest digest;
        bool GoOn() const { return true; }
        void BeforeCompute() {}
        void Computed(const DMatrix&, const DMatrix& x2, long double det) {
            digest.Add({x2.Row[0][0], det});
        }
        void PassDone() {}
    } fold;
    DMatrix x;
    DMatrix x2;
    vcl::srand(1);
    stream::StreamRun(x, x2, static_cast<std::int32_t>(rows), vcl::ThreadRandomGenerator(), fold);
    return fold.digest.Value();
}

void Chunks(int repetitions, int threads, int inFlightPerThread, std::int64_t onlyRows) {
    const std::int64_t sizes[] = {4, 8, 16, 32, 64, 256};
    for (const std::int64_t rows : {std::int64_t{10000}, std::int64_t{100000}}) {
        if (onlyRows != 0 && rows != onlyRows) continue;
        std::printf("%lld rows, %d threads, %d chunks in flight a thread (load %s)\n",
                    static_cast<long long>(rows), threads, inFlightPerThread,
                    LoadAverage().c_str());
        std::vector<std::vector<double>> times(std::size(sizes));
        std::vector<double> serial;
        std::vector<double> oneThread;
        for (int r = 0; r < repetitions; ++r) {
            std::uint64_t digest = 0;
            serial.push_back(Seconds([&] { digest = SerialLoop(rows); }));
            for (std::size_t i = 0; i < std::size(sizes); ++i) {
                std::uint64_t parallel = 0;
                times[i].push_back(Seconds([&] {
                    parallel = EngineRun(rows, threads, sizes[i], inFlightPerThread * threads);
                }));
                if (parallel != digest)
                    std::printf("  chunk %lld: DIFFERENT RESULTS\n",
                                static_cast<long long>(sizes[i]));
            }
            oneThread.push_back(
                Seconds([&] { digest = EngineRun(rows, 1, stream::kDefaultChunkSteps); }));
        }
        const double s = Median(serial);
        std::printf("  serial loop %.3f s; engine on 1 thread, chunks of %lld: %.3f s (%+.2f %%)\n",
                    s, static_cast<long long>(stream::kDefaultChunkSteps), Median(oneThread),
                    (Median(oneThread) / s - 1) * 100);
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            std::printf("  chunks of %3lld: %.3f s, %.2fx the serial loop\n",
                        static_cast<long long>(sizes[i]), Median(times[i]), s / Median(times[i]));
    }
}

void Speedup(int repetitions, const std::string& runner) {
    const int all = cli::AvailableCpus();
    std::vector<int> jobs = {1, 2, 4, 8};
    if (std::find(jobs.begin(), jobs.end(), all) == jobs.end()) jobs.push_back(all);
    if (all > 14) jobs.push_back(14);  // the figure quoted for 14 jobs
    std::sort(jobs.begin(), jobs.end());
    for (const std::int64_t rows : {std::int64_t{10000}, std::int64_t{100000}}) {
        std::printf("%lld rows, median of %d (load %s)\n", static_cast<long long>(rows),
                    repetitions, LoadAverage().c_str());
        std::vector<std::vector<double>> seconds(jobs.size());
        std::vector<std::vector<double>> speedups(jobs.size());
        std::vector<std::vector<double>> others(jobs.size());
        std::vector<std::vector<double>> cpu(jobs.size());
        for (int r = 0; r < repetitions; ++r) {
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const ProcessRun run = RunProcess(runner, RunnerArgs(rows, jobs[i]));
                seconds[i].push_back(run.seconds);
                others[i].push_back(run.othersBusy);
                cpu[i].push_back(run.cpuSeconds);
            }
            for (std::size_t i = 0; i < jobs.size(); ++i)
                speedups[i].push_back(seconds[0].back() / seconds[i].back());
        }
        for (std::size_t i = 0; i < jobs.size(); ++i)
            std::printf(
                "  --jobs %2d: %7.3f s, %5.2fx --jobs 1, CPU time %.2fx (other processes: %.1f "
                "CPUs busy)\n",
                jobs[i], Median(seconds[i]), Median(speedups[i]), Median(cpu[i]) / Median(cpu[0]),
                Median(others[i]));
        std::printf("  (load after: %s)\n", LoadAverage().c_str());
    }
}

void Serial(int repetitions, const std::string& runner, const std::string& baseline) {
    std::printf("10000 rows, csv, median of %d (load %s)\n", repetitions, LoadAverage().c_str());
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> others;
    for (int r = 0; r < repetitions; ++r) {
        // Which goes first alternates too.
        ProcessRun a;
        ProcessRun b;
        if (r % 2 == 0) a = RunProcess(runner, RunnerArgs(10000, 1));
        b = RunProcess(baseline, {"--rows", "10000", "--format", "csv"});
        if (r % 2 == 1) a = RunProcess(runner, RunnerArgs(10000, 1));
        ours.push_back(a.seconds);
        theirs.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        cpuRatios.push_back(a.cpuSeconds / b.cpuSeconds);
        others.push_back(a.othersBusy);
        others.push_back(b.othersBusy);
    }
    std::printf(
        "  --jobs 1 %.3f s, serial loop %.3f s: --jobs 1 / serial, median of the pairs: wall "
        "%.4f (%+.2f %%), CPU time %.4f (%+.2f %%); other processes: %.1f CPUs busy\n",
        Median(ours), Median(theirs), Median(ratios), (Median(ratios) - 1) * 100, Median(cpuRatios),
        (Median(cpuRatios) - 1) * 100, Median(others));
    std::printf("  (load after: %s)\n", LoadAverage().c_str());
}

void Oracle(int repetitions, const std::string& runner) {
    const int all = cli::AvailableCpus();
    std::printf("10000 rows, median of %d (load %s)\n", repetitions, LoadAverage().c_str());
    std::vector<double> ours;
    std::vector<double> oracle;
    for (int r = 0; r < repetitions; ++r) {
        ours.push_back(RunProcess(runner, RunnerArgs(10000, all)).seconds);
        oracle.push_back(Seconds([] {
            oracle::Digest digest;
            oracle::Run(10000,
                        [&](std::int64_t, std::int32_t, const oracle::Step& s) { digest.Add(s); });
            if (digest.Value() == 0) std::printf("?");
        }));
    }
    std::printf("  runner --jobs %d %.3f s, literal oracle on one thread %.3f s: %.1fx faster\n",
                all, Median(ours), Median(oracle), Median(oracle) / Median(ours));
}

void Memory(const std::string& runner) {
    for (const std::int64_t rows : {std::int64_t{10000}, std::int64_t{1000000}}) {
        for (const int jobs : {1, 14}) {
            std::printf("  %7lld rows, --jobs %2d (load %s): ", static_cast<long long>(rows), jobs,
                        LoadAverage().c_str());
            std::fflush(stdout);
            const ProcessRun run = RunProcess(runner, RunnerArgs(rows, jobs));
            std::printf("peak %ld KiB, %.1f s\n", run.peakKiB, run.seconds);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    const std::string mode = argc > 1 ? argv[1] : "";
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string runner = STREAMDET_CLI_PATH;
    if (mode == "chunks")
        Chunks(repetitions, argc > 3 ? std::atoi(argv[3]) : 14, argc > 4 ? std::atoi(argv[4]) : 4,
               argc > 5 ? std::atoll(argv[5]) : 0);
    else if (mode == "speedup") Speedup(repetitions, runner);
    else if (mode == "serial" && argc > 3) Serial(repetitions, runner, argv[3]);
    else if (mode == "oracle") Oracle(repetitions, runner);
    else if (mode == "memory") Memory(runner);
    else {
        std::fprintf(stderr,
                     "usage: parallel_bench chunks [REPS] [THREADS] | speedup [REPS] | "
                     "serial REPS BASELINE | oracle [REPS] | memory\n");
        return 2;
    }
    std::printf("(load at the end: %s)\n", LoadAverage().c_str());
    return 0;
}
