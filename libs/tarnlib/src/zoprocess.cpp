/*
 * Reports the process ID and how many CPUs the process may run on: the count in its affinity mask
 * when that can be read, else the hardware thread count, and never less than one.
 */
#include <tarnlib/zoprocess.h>

#include <sched.h>
#include <unistd.h>

#include <thread>

namespace TarnLib301 {

std::uint32_t CZOProcess::GetCurrentProcessID() { return static_cast<std::uint32_t>(::getpid()); }

std::int32_t SSystem::NumberOfCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<std::int32_t>(n) : 1;
}

}  // namespace TarnLib301
