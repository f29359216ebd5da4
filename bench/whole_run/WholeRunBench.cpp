// Whole runs of the window's length, side by side in one process: the library's real path
// (the steps as `streamdet-cli --jobs 1` computes them: the engine's chunks, row tables, work
// pool, allocations and copies, the kernels) against the literal oracle streaming the same
// rows. Prints the ratio and checks that both runs agree
// bit for bit. Memory figures: the peak resident set after the library's runs, here, and
// the runner's own in its summary (`streamdet-cli --quiet`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "cli/Options.h"
#include "cli/RunSteps.h"
#include "oracle/OracleStream.h"

namespace {
constexpr std::int32_t kRows = stream::RowLimit;
constexpr std::int64_t kSteps = cli::LastStepOf(kRows);

std::map<std::string, std::uint64_t> digests;

// VmHWM of this process in KiB, 0 where /proc is missing.
double PeakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

void WholeRunLibrary(benchmark::State& state) {
    char program[] = "streamdet-cli";
    char jobs[] = "--jobs=1";
    char* argv[] = {program, jobs, nullptr};
    const cli::Options options = cli::ParseCommandLine(2, argv).options;
    oracle::Digest digest;
    for (auto _ : state) {
        digest = oracle::Digest();
        cli::RunSteps(
            options,
            [&](const cli::StepResult& r) {
                digest.Add(oracle::Step{r.x2_00, r.det});
                return true;
            },
            nullptr);
        benchmark::DoNotOptimize(digest);
    }
    digests["library"] = digest.Value();
    state.SetItemsProcessed(state.iterations() * kSteps);
    state.counters["peak_rss_KiB"] = PeakResidentKiB();
}

void WholeRunOracle(benchmark::State& state) {
    oracle::Digest digest;
    for (auto _ : state) {
        digest = oracle::Digest();
        oracle::Run(kRows,
                    [&](std::int64_t, std::int32_t, const oracle::Step& s) { digest.Add(s); });
        benchmark::DoNotOptimize(digest);
    }
    digests["oracle"] = digest.Value();
    state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK(WholeRunLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeRunOracle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console output as usual, and the seconds per whole run of each benchmark kept for the
// ratio: the mean of its repetitions, or their "mean" aggregate when only aggregates are
// reported.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            Times& t = times_[run.run_name.function_name];
            if (run.run_type == Run::RT_Iteration) {
                t.sum += seconds;
                ++t.count;
            } else if (run.aggregate_name == "mean") {
                t.mean = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per whole run, or 0 when the benchmark did not run.
    double SecondsPerRun(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end()) return 0;
        return found->second.count > 0 ? found->second.sum / found->second.count
                                       : found->second.mean;
    }

private:
    struct Times {
        double sum = 0;
        int count = 0;
        double mean = 0;
    };
    std::map<std::string, Times> times_;
};
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double library = reporter.SecondsPerRun("WholeRunLibrary");
    const double oracle = reporter.SecondsPerRun("WholeRunOracle");
    if (library > 0 && oracle > 0) {
        std::printf(
            "\nwhole run of %d rows (%lld steps): library %.1f us/step, "
            "oracle %.1f us/step, oracle / library = %.2f\n",
            kRows, static_cast<long long>(kSteps), library / kSteps * 1e6, oracle / kSteps * 1e6,
            oracle / library);
        if (digests["library"] != digests["oracle"]) {
            std::printf(
                "the library's run differs from the oracle's: "
                "digest %016llx where %016llx\n",
                static_cast<unsigned long long>(digests["library"]),
                static_cast<unsigned long long>(digests["oracle"]));
            return 1;
        }
        std::printf("both runs agree bit for bit (digest %016llx)\n",
                    static_cast<unsigned long long>(digests["library"]));
    }
    return 0;
}
