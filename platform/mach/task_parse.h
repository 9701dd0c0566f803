// SPDX-License-Identifier: MIT
#pragma once

// Pure parsers for the per-process and per-thread procfs texts behind the
// task accounting that only the accounting reads; the stat and status
// lines, shared with every other reader, are parsed in process/. They take the bytes of a file,
// allocate nothing and never trust the text: a truncated line, a missing
// field or a stray character gives a failed parse, never a read past the
// end of the bytes.

#include "process/process_parse.h"

#include <cstdint>
#include <string_view>

// /proc/<pid>/statm: total and resident pages (the first two numbers).
bool task_parse_statm(std::string_view text, uint64_t *sizePages, uint64_t *residentPages);

// /proc/<pid>/task/<tid>/schedstat: nanoseconds spent on a processor (the
// first of its three numbers).
bool task_parse_schedstat(std::string_view text, uint64_t *runNs);

// One line of /proc/<pid>/maps: "start-end perms offset dev inode [path]".
struct task_maps_line {
    uint64_t start, end, offset;
    char perms[5];
};
bool task_parse_maps_line(std::string_view line, task_maps_line *out);
