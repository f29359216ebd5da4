/*
 * Counts usable CPUs, preferring the affinity mask to the machine's total.
 */
#include "cli/Cpus.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace cli {
int AvailableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
    // Also reached on Linux when the affinity call fails; 0 here means unknown.
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}
}  // namespace cli
