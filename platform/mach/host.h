// SPDX-License-Identifier: MIT
#pragma once

// Host-level accounting: physical memory, processor ticks, load averages,
// virtual-memory counters. A host port names one procfs root ("/proc" for
// the real machine, a scratch folder in tests) and the sysfs root beside it.
//
// The files behind a host are opened once and re-read with pread at offset
// 0, because the statistics classes sample them several times a second and
// an open/close pair costs more than the read itself. A file that was
// deleted or replaced since (a fixture tree rewritten by rename) is opened
// again by name.

#include "mach/mach_types.h"

#include <string>

// The machine itself, over "/proc" (and "/sys" beside it).
host_t mach_host_self();
// A host over another procfs root; the same root always gives the same port.
// An empty sysRoot means "<procRoot>/../sys" is not assumed: the host then
// has no sysfs and every sysfs-backed figure falls back to procfs.
host_t mach_host_for_root(const std::string &procRoot, const std::string &sysRoot = {});
// The procfs root a host port stands for; empty for an unknown port.
std::string host_proc_root(host_t host);
std::string host_sys_root(host_t host);

// host_info flavours
constexpr int HOST_BASIC_INFO = 1;

struct host_basic_info {
    integer_t max_cpus;
    integer_t avail_cpus;
    // Bytes of physical memory. 64-bit here: machines have more than 4 GiB.
    uint64_t memory_size;
    integer_t cpu_type;
    integer_t cpu_subtype;
};
// The record's own size in integers: with the 64-bit memory size it is no
// longer the 5 of the 32-bit layout, and a buffer sized by the count must
// hold what host_info writes.
constexpr mach_msg_type_number_t HOST_BASIC_INFO_COUNT =
    sizeof(host_basic_info) / sizeof(integer_t);
using host_info_t = void *;

// Processor type codes for cpu_type, as the accounting interface numbers them.
constexpr integer_t CPU_ARCH_ABI64 = 0x01000000;
constexpr integer_t CPU_TYPE_ANY = -1;
constexpr integer_t CPU_TYPE_X86 = 7;
constexpr integer_t CPU_TYPE_X86_64 = CPU_TYPE_X86 | CPU_ARCH_ABI64;
constexpr integer_t CPU_TYPE_ARM = 12;
constexpr integer_t CPU_TYPE_ARM64 = CPU_TYPE_ARM | CPU_ARCH_ABI64;
constexpr integer_t CPU_TYPE_POWERPC = 18;
constexpr integer_t CPU_TYPE_POWERPC64 = CPU_TYPE_POWERPC | CPU_ARCH_ABI64;
constexpr integer_t CPU_SUBTYPE_ANY = -1;

kern_return_t host_info(host_t host, int flavor, host_info_t info, mach_msg_type_number_t *count);

// host_statistics flavours
using host_flavor_t = int;
constexpr host_flavor_t HOST_LOAD_INFO = 1;
constexpr host_flavor_t HOST_VM_INFO = 2;

constexpr int LOAD_SCALE = 1000;

struct host_load_info {
    // 1, 5 and 15 minute load averages, times LOAD_SCALE.
    integer_t avenrun[3];
    // Idle processing power, times LOAD_SCALE: online processors minus the
    // load, never below 0.
    integer_t mach_factor[3];
};
constexpr mach_msg_type_number_t HOST_LOAD_INFO_COUNT = sizeof(host_load_info) / sizeof(integer_t);

// Page categories and running event counts. Every field is 64-bit: Linux
// counts pages and events in unsigned longs, and a 32-bit copy of them
// would overflow on a machine with 16 GiB or after a few weeks of uptime.
//
// How the Linux figures are laid onto the categories (all from meminfo
// unless named otherwise; kB turned into pages of host_page_size):
//   free_count      MemFree, capped at MemAvailable
//   inactive_count  MemAvailable minus free_count: the memory the kernel can
//                   hand out without swapping, on top of the strictly free
//                   pages. So free + inactive = MemAvailable, and "total
//                   minus free minus inactive" is the "used" that `free`
//                   prints (total - available).
//   active_count    Active
//   wire_count      Unevictable + KernelStack + PageTables + SUnreclaim:
//                   memory that can be neither reclaimed nor swapped out
//   zero_fill_count 0 (Linux keeps no count of zero-filled pages)
//   reactivations   vmstat workingset_activate_anon + _file (or the older
//                   single workingset_activate)
//   pageins         vmstat pgmajfault: pages read in from backing store on
//                   demand, file-backed and swap (a swap-in is a major fault)
//   pageouts        vmstat pswpout: pages written to swap
//   faults          vmstat pgfault (every page fault, minor and major)
//   cow_faults      0: Linux keeps no count of copy-on-write faults. Its
//                   nearest neighbour, pgreuse, counts the opposite event
//                   (a write fault that did not copy), so it is not used.
//   lookups         vmstat pgfault: every fault looks the page up
//   hits            pgfault - pgmajfault: lookups satisfied from memory
//                   without reading the page from disk
struct vm_statistics {
    uint64_t free_count;
    uint64_t active_count;
    uint64_t inactive_count;
    uint64_t wire_count;
    uint64_t zero_fill_count;
    uint64_t reactivations;
    uint64_t pageins;
    uint64_t pageouts;
    uint64_t faults;
    uint64_t cow_faults;
    uint64_t lookups;
    uint64_t hits;
};
constexpr mach_msg_type_number_t HOST_VM_INFO_COUNT = sizeof(vm_statistics) / sizeof(integer_t);

kern_return_t host_statistics(host_t host, host_flavor_t flavor, host_info_t info,
                              mach_msg_type_number_t *count);

// Bytes per page: sysconf(_SC_PAGESIZE), unless a test set another size
// for this host.
kern_return_t host_page_size(host_t host, vm_size_t *size);
// Lets a fixture tree describe a machine with pages of another size; 0
// goes back to the real page size.
void host_set_page_size(host_t host, vm_size_t size);

// host_processor_info flavours
using processor_flavor_t = int;
using processor_info_array_t = integer_t *;
constexpr processor_flavor_t PROCESSOR_CPU_LOAD_INFO = 2;
constexpr processor_flavor_t PROCESSOR_TEMPERATURE = 0x10000002;

constexpr int CPU_STATE_USER = 0;
constexpr int CPU_STATE_SYSTEM = 1;
constexpr int CPU_STATE_IDLE = 2;
constexpr int CPU_STATE_NICE = 3;
constexpr int CPU_STATE_MAX = 4;

// Ticks (USER_HZ) a processor spent in each state since boot, as 32-bit
// counters that wrap around: user = user, nice = nice, system = system +
// irq + softirq + steal, idle = idle + iowait.
struct processor_cpu_load_info {
    natural_t cpu_ticks[CPU_STATE_MAX];
};
constexpr mach_msg_type_number_t PROCESSOR_CPU_LOAD_INFO_COUNT =
    sizeof(processor_cpu_load_info) / sizeof(natural_t);

// PROCESSOR_CPU_LOAD_INFO: one processor_cpu_load_info per online
// processor, in the kernel's order. PROCESSOR_TEMPERATURE: one integer per
// processor package, in degrees Celsius, from the coretemp (or k10temp)
// sensors; KERN_FAILURE when the machine has none. On success
// *out_processor_info is a fresh array of *out_processor_infoCnt integers;
// release it with host_processor_info_deallocate.
kern_return_t host_processor_info(host_t host, processor_flavor_t flavor,
                                  natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_infoCnt);
void host_processor_info_deallocate(processor_info_array_t info, mach_msg_type_number_t count);

// The same load reading without allocating, for callers that sample many
// times a second. Each sample carries the kernel's processor number, so a
// caller can match processors across readings when one goes offline or
// comes back. Writes at most `capacity` samples and sets *count to the
// number of processors the kernel listed (which may exceed capacity).
struct host_cpu_sample {
    natural_t cpu;
    processor_cpu_load_info ticks;
};
kern_return_t host_processor_load_sample(host_t host, host_cpu_sample *out, natural_t capacity,
                                         natural_t *count);

// Processor sets: Linux has one, the whole machine.
kern_return_t processor_set_default(host_t host, processor_set_name_t *pset);

using processor_set_flavor_t = int;
using processor_set_info_t = integer_t *;
constexpr processor_set_flavor_t PROCESSOR_SET_LOAD_INFO = 4;

struct processor_set_load_info {
    integer_t task_count;   // processes
    integer_t thread_count; // threads of all processes
    integer_t load_average; // 1 minute, times LOAD_SCALE
    integer_t mach_factor;  // as in host_load_info
};
constexpr mach_msg_type_number_t PROCESSOR_SET_LOAD_INFO_COUNT =
    sizeof(processor_set_load_info) / sizeof(integer_t);

kern_return_t processor_set_statistics(processor_set_name_t pset, processor_set_flavor_t flavor,
                                       processor_set_info_t info, mach_msg_type_number_t *count);
