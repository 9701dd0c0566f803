// SPDX-License-Identifier: MIT
#pragma once

// The hardware names of the sysctl interface, answered for one host: the
// processor clock rate, the online processor count and the processor's
// model text.

#include "mach/mach_types.h"

#include <cstddef>
#include <string>

constexpr int CTL_HW = 6;
constexpr int HW_NCPU = 3;
constexpr int HW_CPU_FREQ = 15;

// sysctl's shape: 0 on success, -1 with errno set otherwise. HW_CPU_FREQ
// answers hertz as a uint64_t (a 32-bit rate overflows above 4.29 GHz); a
// 4-byte buffer is accepted when the rate fits, else ENOMEM. HW_NCPU
// answers an int. The rate is cpufreq's cpuinfo_max_freq, else the first
// "cpu MHz" of /proc/cpuinfo; the count is sysfs's online list, else the
// processors /proc/stat lists.
int sysctl_hw(host_t host, const int *name, unsigned namelen, void *oldp, size_t *oldlenp);

// The local architecture's description: the processor model text of
// /proc/cpuinfo. False when the host names none.
bool host_arch_description(host_t host, std::string *description);
