// SPDX-License-Identifier: MIT
#include "ProcessWindow/SystemLoadSampler.h"

#include "Lib/MenuMeterCPUStats.h"

std::optional<double> SystemLoadSampler::sample(MenuMeterCPUStats *stats)
{
    if (!stats)
        return std::nullopt;
    // A new sampling window takes its first sample right after the last one
    // of the window before (the display tick and the sampling tick fire
    // together). The kernel's tick counters have not moved in between, so
    // that reading would add a 0 and pull every mean down by one sample in
    // seven. A reading that soon repeats the previous sample instead, as a
    // process's share does.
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
