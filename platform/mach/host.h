// SPDX-License-Identifier: MIT
#pragma once

// Host-level accounting: physical memory, processor ticks, load averages,
// virtual-memory counters. A host port names one procfs root ("/proc" for
// the real machine, a scratch folder in tests).

#include "mach_types.h"

#include <string>

// The machine itself, over "/proc" (and "/sys" beside it).
host_t mach_host_self();
// A host over another procfs root; the same root always gives the same port.
host_t mach_host_for_root(const std::string &procRoot, const std::string &sysRoot = {});
// The procfs root a host port stands for; empty for an unknown port.
std::string host_proc_root(host_t host);
std::string host_sys_root(host_t host);

// host_info flavours
constexpr int HOST_BASIC_INFO = 1;
constexpr mach_msg_type_number_t HOST_BASIC_INFO_COUNT = 5;

struct host_basic_info {
    integer_t max_cpus;
    integer_t avail_cpus;
    // Bytes of physical memory. 64-bit here: machines have more than 4 GiB.
    uint64_t memory_size;
    integer_t cpu_type;
    integer_t cpu_subtype;
};
using host_info_t = void *;

kern_return_t host_info(host_t host, int flavor, host_info_t info,
                        mach_msg_type_number_t *count);
