// SPDX-License-Identifier: MIT
#pragma once

// The swap areas of a host, from <procfs>/swaps.

#include "mach/mach_types.h"

#include <string>
#include <string_view>
#include <vector>

struct host_swap_entry {
    std::string path; // the kernel's octal escapes (\040 ...) decoded
    std::string type; // "file" or "partition"
    uint64_t size_bytes;
    uint64_t used_bytes;
};

// Parses the text of /proc/swaps (a heading line, then one line per area).
// Malformed lines are skipped; false when the heading is missing.
bool host_parse_proc_swaps(std::string_view text, std::vector<host_swap_entry> *out);

kern_return_t host_swap_info(host_t host, std::vector<host_swap_entry> *out);
