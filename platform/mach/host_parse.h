// SPDX-License-Identifier: MIT
#pragma once

// Pure parsers for the procfs and sysfs texts behind the host accounting.
// They take the bytes of a file, allocate nothing and never trust the
// text: a truncated line, a missing field or a stray character gives a
// failed parse (or a skipped line), never a read past the end.

#include "mach/host.h"

#include <cstdint>
#include <string_view>

// Takes the next blank- or tab-separated word off the front of `line`.
std::string_view host_parse_next_word(std::string_view &line);

// "cpuN user nice system idle [iowait irq softirq steal ...]" lines of
// /proc/stat; the aggregate "cpu " line is not a processor. A line with
// fewer than four numbers or a malformed number is skipped. Writes at most
// `capacity` samples, in file order, and answers how many processor lines
// parsed (which may exceed capacity).
natural_t host_parse_proc_stat_cpus(std::string_view text, host_cpu_sample *out,
                                    natural_t capacity);

// /proc/loadavg: "0.52 0.61 0.70 2/523 9202".
struct host_loadavg {
    integer_t avenrun[3]; // times LOAD_SCALE, rounded to the nearest
    integer_t running;
    integer_t threads; // scheduling entities: every thread of every process
};
bool host_parse_loadavg(std::string_view text, host_loadavg *out);

// The /proc/meminfo figures the accounting uses, in bytes. has_available is
// false on kernels older than 3.14, which do not print MemAvailable.
struct host_meminfo {
    uint64_t total, free, available, active, inactive;
    uint64_t unevictable, kernel_stack, page_tables, sunreclaim;
    uint64_t swap_total, swap_free;
    bool has_total, has_free, has_available;
};
bool host_parse_meminfo(std::string_view text, host_meminfo *out);

// The /proc/vmstat counters the accounting uses; absent ones stay 0.
struct host_vmstat {
    uint64_t pswpin, pswpout, pgfault, pgmajfault, workingset_activate;
    bool has_pswp;
};
bool host_parse_vmstat(std::string_view text, host_vmstat *out);

// Lays meminfo and vmstat onto the page categories (see vm_statistics).
vm_statistics host_vm_statistics_from(const host_meminfo &mem, const host_vmstat &vm,
                                      uint64_t pageSize);

// A sysfs CPU list ("0-3,5,8-9"): the number of processors it names, or
// -1 when it is malformed.
int host_parse_cpu_list_count(std::string_view text);

// The value of the first "key : value" line of /proc/cpuinfo whose key is
// `key` (surrounding blanks and tabs trimmed); empty when there is none.
std::string_view host_cpuinfo_field(std::string_view text, std::string_view key);

// The clock rate in hertz of the first "cpu MHz" line; 0 when absent.
uint64_t host_parse_cpuinfo_hz(std::string_view text);

// A decimal unsigned integer with optional surrounding white space (sysfs
// values such as "2400000\n"); false on anything else.
bool host_parse_u64(std::string_view text, uint64_t *out);
// The same for a signed value ("-5000\n" from a sensor).
bool host_parse_i64(std::string_view text, int64_t *out);
