#pragma once
// How many CPUs the runner may compute on, for the default of --jobs.
namespace cli {
// The CPUs this process may run on: its affinity mask on Linux (taskset, cgroup cpusets),
// elsewhere the machine's hardware threads. At least 1.
int AvailableCpus();
}  // namespace cli
