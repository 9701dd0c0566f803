// SPDX-License-Identifier: MIT
#include "process/cpu_clock.h"

#include <sys/types.h>

// Reads processor clocks and the boot clock as plain nanosecond counts; a process's clock id is
// looked up from its pid first and then passed to each reading.
bool processCpuClock(int32_t pid, clockid_t *out)
{
    return pid > 0 && ::clock_getcpuclockid(pid_t(pid), out) == 0;
}

bool readCpuClockNs(clockid_t clock, uint64_t *out)
{
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return false;
    *out = uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
    return true;
}

uint64_t bootClockNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}
