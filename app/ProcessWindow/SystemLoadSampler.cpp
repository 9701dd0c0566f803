// SPDX-License-Identifier: MIT
#include "ProcessWindow/SystemLoadSampler.h"

#include "Lib/MenuMeterCPUStats.h"

std::optional<double> SystemLoadSampler::sample(MenuMeterCPUStats *stats)
{
    if (!stats)
        return std::nullopt;
    // A reading right after the previous one (a window measured just after
    // the show's reading) finds the kernel's tick counters unmoved and would
    // read the machine as idle. A reading that soon repeats the previous
    // sample instead, as a process's share does.
    constexpr qint64 kTooSoonMs = 50;
    if (lastSampleClock_.isValid() && lastSampleClock_.elapsed() < kTooSoonMs)
        return lastSample_;
    const auto load = stats->currentLoad(true);
    if (!load)
        return std::nullopt;
    double sum = 0.0;
    for (const MenuMeterCPULoad &entry : *load)
        sum += entry.nice + entry.user + entry.system;
    lastSample_ = sum;
    lastSampleClock_.start();
    return sum;
}
