// SPDX-License-Identifier: MIT
#pragma once

// Pure parsers for the texts of a process's /proc files. They take the
// bytes of a file, allocate nothing and never trust the text: a truncated
// line, a missing field or a stray character gives a failed parse, never a
// read past the end of the bytes.

#include <cstdint>
#include <string_view>
#include <vector>

// One /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat line. Fields are the
// kernel's, in its units (clock ticks for times, pages for rss).
struct ProcessStat {
    int32_t pid;
    char comm[17]; // at most 16 characters and a terminating 0
    char state;    // 'R', 'S', 'D', 'T', 't', 'Z', 'X', 'I' ...
    int32_t ppid, pgrp, session, tty_nr, tpgid;
    uint64_t flags;          // the task flags; PF_KTHREAD marks a kernel thread
    uint64_t utime, stime;   // clock ticks
    uint64_t cutime, cstime; // of the ended children it waited for, clock ticks
    int64_t priority, nice, num_threads;
    uint64_t starttime;           // clock ticks after boot
    uint64_t vsize;               // bytes
    int64_t rss;                  // pages
    uint32_t rt_priority, policy; // 0 when the kernel is too old to print them
};
// PF_KTHREAD of ProcessStat::flags.
constexpr uint64_t kProcessKernelThreadFlag = 0x00200000;

// The command name runs from the first "(" to the last ")", so names with
// blanks or parentheses parse; the fields up to rss are required.
bool parseStat(std::string_view text, ProcessStat *out);

// The "Uid:" line of /proc/<pid>/status: real and effective user.
bool parseStatusUids(std::string_view text, uint32_t *ruid, uint32_t *euid);

// The two paths a /proc/<pid>/cgroup text can give: the "0::" line of the
// v2 hierarchy, and the "name=systemd" line of a hybrid (v1) layout, where
// systemd keeps its tree apart. Either is empty when the text has none.
struct CgroupPaths {
    bool hasUnified = false; // a "0::" line, even one with an empty path
    std::string_view unified;
    std::string_view systemd;
};
CgroupPaths parseCgroup(std::string_view text);

// The mount point of the first cgroup2 line of a mounts text
// ("<source> <mount point> <type> ..."); empty when there is none.
std::string_view parseUnifiedMount(std::string_view mounts);

// Appends the pids of a children (or cgroup.procs) text, numbers separated
// by blanks or newlines, to `out`.
void parsePidList(std::string_view text, std::vector<int32_t> *out);

// The number after the line that starts with `key` and a blank in a keyed
// text ("usage_usec 123" of cpu.stat, "file 4096" of memory.stat,
// "Pss:   12 kB" of smaps_rollup, key "Pss:"). False when no line has it.
bool parseKeyedU64(std::string_view text, std::string_view key, uint64_t *out);

// An unsigned decimal number at the front of `text` (after blanks); moves
// `text` past it. False when there is none or it overflows 64 bits.
bool parseTakeU64(std::string_view &text, uint64_t *out);
bool parseTakeI64(std::string_view &text, int64_t *out);
