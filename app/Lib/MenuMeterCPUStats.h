// SPDX-License-Identifier: MIT
#pragma once

// The machine's processors: name, clock speed and count, the load of each
// processor since the previous measurement, the scheduler's task and thread
// counts, the load averages and, where the hardware reports them, the
// package temperatures.

#include "mach/host.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Shares (0.0 to 1.0) of one processor, or of all pooled, over an interval.
// Keys where it crosses a boundary: "system", "user", "nice",
// "systemwithoutnice", "userwithoutnice".
struct MenuMeterCPULoad {
    double system, user, nice, systemwithoutnice, userwithoutnice;
};

class MenuMeterCPUStats
{
public:
    // nullptr when the processors' ticks cannot be read.
    static std::unique_ptr<MenuMeterCPUStats> init(host_t host = mach_host_self());
    ~MenuMeterCPUStats();

    QString cpuName() const { return theCPUName; }
    QString cpuSpeed() const { return theClockSpeed; }
    uint32_t numberOfCPUs() const { return theCPUCount; }

    // "2 Intel(R) Core(TM) i5 @ 2.40GHz"
    QString processorDescription() const;
    // "3 tasks, 1 thread", or "No info available"
    QString currentProcessorTasks();
    // "0.52, 0.61, 0.70", or "No info available"
    QString loadAverage();
    // Load since the previous successful call (or since creation). Pooled:
    // exactly one entry; otherwise one per processor known at creation, in
    // processor order. nullopt when the ticks cannot be read.
    std::optional<std::vector<MenuMeterCPULoad>> currentLoad(bool averageAllProcs);
    // "129°F/54°C, 131°F/55°C", or nullopt when the machine has no sensors.
    std::optional<QString> currentTemp();

    // The load entry of an interval's ticks; a zero total counts as 1 so the
    // shares become 0.0 rather than undefined.
    static MenuMeterCPULoad loadFromTicks(uint64_t user, uint64_t system, uint64_t idle,
                                          uint64_t nice);
    // "1.25GHz" above 1 GHz (two decimals, the locale's separator),
    // otherwise whole megahertz: "867MHz", "1000MHz".
    static QString clockSpeedText(uint64_t hertz, const QLocale &locale);
    // The processor name from the architecture's description, overridden by
    // the native processor type codes that name a PowerPC model.
    static QString cpuPrettyName(const QString &archDescription,
                                 std::optional<uint32_t> nativeProcessorType = std::nullopt);

private:
    explicit MenuMeterCPUStats(host_t host);
    QString _cpuPrettyName() const;
    QString format(const char *key) const;

    QString theCPUName;
    QString theClockSpeed;
    uint32_t theCPUCount = 0;
    host_t theHost = MACH_PORT_NULL;
    processor_set_name_t theProcessorSet = MACH_PORT_NULL;
    // One record per processor listed at creation, sorted by processor
    // number. A processor that comes online later is not measured; one that
    // goes offline contributes nothing until it is back.
    std::vector<host_cpu_sample> priorCPUTicks;
    // Scratch for each reading, sized so a steady reading allocates nothing.
    std::vector<host_cpu_sample> currentTicks;
    QHash<QString, QString> localizedStrings;
    // Formats with the pattern "0.00" and the user's decimal separator.
    QLocale twoDigitFloatFormatter;
};
