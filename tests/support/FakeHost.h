// SPDX-License-Identifier: MIT
#pragma once

// A scratch procfs and sysfs tree that stands for a machine, so tests state
// the exact ticks, memory and sensor figures the host accounting reads.
// Files are rewritten in place (same inode), as the kernel's are: the
// accounting keeps them open and re-reads them.

#include "mach/host.h"

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

class FakeHost
{
public:
    struct Cpu {
        unsigned cpu;
        uint64_t user, nice, system, idle;
        // Folded into system and idle by the accounting.
        uint64_t iowait = 0, irq = 0, softirq = 0, steal = 0;
    };

    FakeHost();

    host_t host() const { return host_; }
    std::string procRoot() const;
    std::string sysRoot() const;

    // <proc>/stat with one cpuN line per entry (and the aggregate line).
    void setCpus(const std::vector<Cpu> &cpus);
    // <proc>/meminfo; sizes in bytes, written in kB as the kernel does.
    void setMemory(uint64_t total, uint64_t free, uint64_t available, uint64_t active = 0,
                   uint64_t inactive = 0);
    // <proc>/vmstat: the counters the paging and fault figures come from.
    struct Paging {
        uint64_t pswpin = 0, pswpout = 0, pgfault = 0, pgmajfault = 0;
    };
    void setPaging(const Paging &p);
    // <proc>/loadavg, e.g. "0.52 0.61 0.70 1/5 1234"
    void setLoadavg(const std::string &text);
    // Numbered folders in <proc>, the processes a task count sees.
    void setProcessCount(int n);
    // A coretemp sensor device with one "Package id N" sensor per value
    // (millidegrees Celsius).
    void setPackageTemperatures(const std::vector<int64_t> &milliCelsius);

    void writeProc(const std::string &name, const std::string &text);
    void writeSys(const std::string &relativePath, const std::string &text);
    void removeProc(const std::string &name);

    // Writes `text` to `path` in place: truncated, same inode.
    static void writeInPlace(const std::string &path, const std::string &text);

private:
    QTemporaryDir dir_;
    host_t host_ = MACH_PORT_NULL;
    int processes_ = 0;
};
