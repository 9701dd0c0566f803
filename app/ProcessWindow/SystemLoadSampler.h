// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>

#include <optional>

class MenuMeterCPUStats;

// One sample of the machine's processor load since the previous sample:
// the sum of nice, user and system over all processors together.
class SystemLoadSampler
{
public:
    // The sample to add now, or nothing when `stats` is missing or cannot
    // be read.
    std::optional<double> sample(MenuMeterCPUStats *stats);

private:
    // The last sample and when it was read.
    QElapsedTimer lastSampleClock_;
    double lastSample_ = 0.0;
};
