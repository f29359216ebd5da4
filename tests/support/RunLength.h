#pragma once
// The length of the whole runs the suites stream. A run of the window's length (10000 rows)
// takes about 30 s of CPU under qemu-user, so the suites built for another processor and run
// under its emulator (the linux-arm64 build) stream 1000 rows where they would stream 10000;
// the full run of that build is compared once, byte for byte, with the x86-64 runner's
// (FullRun.IsTheX86RunnersByteForByte).
#include <cstdint>

#include "stream/StreamPass.h"

namespace testsupport {
#if defined(STREAMDET_TESTS_UNDER_EMULATOR)
inline constexpr std::int32_t kWholeRunRows = 1000;
#else
inline constexpr std::int32_t kWholeRunRows = stream::RowLimit;
#endif
inline constexpr std::int64_t kWholeRunSteps = kWholeRunRows - stream::N + 1;
}  // namespace testsupport
