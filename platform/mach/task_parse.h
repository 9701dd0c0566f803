// SPDX-License-Identifier: MIT
#pragma once

// Pure parsers for the per-process and per-thread procfs texts behind the
// task accounting and the process table. They take the bytes of a file,
// allocate nothing and never trust the text: a truncated line, a missing
// field or a stray character gives a failed parse, never a read past the
// end of the bytes.

#include <cstdint>
#include <string_view>

// One /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat line. Fields are the
// kernel's, in its units (clock ticks for times, pages for rss).
struct task_stat_line {
    int32_t pid;
    char comm[17]; // at most 16 characters and a terminating 0
    char state;    // 'R', 'S', 'D', 'T', 't', 'Z', 'X', 'I' ...
    int32_t ppid, pgrp, session, tty_nr, tpgid;
    uint64_t utime, stime; // clock ticks
    int64_t priority, nice, num_threads;
    uint64_t starttime;           // clock ticks after boot
    uint64_t vsize;               // bytes
    int64_t rss;                  // pages
    uint32_t rt_priority, policy; // 0 when the kernel is too old to print them
};
// The command name runs from the first "(" to the last ")", so names with
// blanks or parentheses parse; the fields up to rss are required.
bool task_parse_stat(std::string_view text, task_stat_line *out);

// /proc/<pid>/statm: total and resident pages (the first two numbers).
bool task_parse_statm(std::string_view text, uint64_t *sizePages, uint64_t *residentPages);

// /proc/<pid>/task/<tid>/schedstat: nanoseconds spent on a processor (the
// first of its three numbers).
bool task_parse_schedstat(std::string_view text, uint64_t *runNs);

// The "Uid:" line of /proc/<pid>/status: real and effective user.
bool task_parse_status_uids(std::string_view text, uint32_t *ruid, uint32_t *euid);

// One line of /proc/<pid>/maps: "start-end perms offset dev inode [path]".
struct task_maps_line {
    uint64_t start, end, offset;
    char perms[5];
};
bool task_parse_maps_line(std::string_view line, task_maps_line *out);

// An unsigned decimal number at the front of `text` (after blanks); moves
// `text` past it. False when there is none or it overflows 64 bits.
bool task_parse_take_u64(std::string_view &text, uint64_t *out);
bool task_parse_take_i64(std::string_view &text, int64_t *out);
