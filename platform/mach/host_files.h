// SPDX-License-Identifier: MIT
#pragma once

// The file access behind the host ports, shared by host.cpp, sysctl_hw.cpp
// and host_swap.cpp; not part of the accounting interface.

#include "mach/mach_types.h"

#include <string>
#include <string_view>

// The procfs files a host keeps open and re-reads.
enum class HostFile { Stat, Meminfo, Vmstat, Loadavg, Swaps, Count };

// Reads the whole file with pread at offset 0 into a per-thread buffer
// that only grows, so a steady caller allocates nothing. The view stays
// valid until the next read of the same file on the same thread. False
// when the host is unknown or the file cannot be opened or read.
bool host_read_file(host_t host, HostFile file, std::string_view *text);

// Reads a file once (sysfs values, cpuinfo) into `out`.
bool host_read_path(const std::string &path, std::string *out);
